// Bundles the page into one directory, the package's content:
//   node build.mjs [OUT_DIR]      (default: dist)
// manifest.json, index.html, index.js and index.css, and the fonts and images
// PatternFly's styles name. Nothing is left to load from elsewhere, and the
// page's script is a file of its own (Cockpit's content security policy
// refuses inline scripts).
import { copyFile, mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import * as esbuild from "esbuild";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, "dist"));

await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });
await esbuild.build({
    entryPoints: { index: path.join(here, "src/index.jsx") },
    outdir: out,
    bundle: true,
    minify: true,
    target: ["es2022"],
    jsx: "automatic",
    legalComments: "linked",
    define: { "process.env.NODE_ENV": '"production"' },
    loader: { ".woff2": "file", ".svg": "file", ".png": "file", ".jpg": "file" },
    assetNames: "assets/[name]-[hash]",
    logLevel: "warning",
});
for (const file of ["manifest.json", "index.html"]) {
    await copyFile(path.join(here, "src", file), path.join(out, file));
}
