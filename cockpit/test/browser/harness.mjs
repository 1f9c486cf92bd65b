// What the browser tests share: Debian's chromium driven by playwright-core,
// the page under test served by a real cockpit-ws (tests/e2e/test_cockpit.py
// starts it, the simulator and the environment), kavroctl for changes made
// behind the page's back, and the checks every page gets: no script error,
// no serious accessibility violation.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, realpathSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

import { chromium } from "playwright-core";

export const env = name => {
    const value = process.env[name];
    assert.ok(value, `${name} is not set: run this through tests/e2e/test_cockpit.py`);
    return value;
};

function chromiumOnPath() {
    for (const dir of (process.env.PATH ?? "").split(":")) {
        for (const name of ["chromium", "chromium-browser"]) {
            if (dir && existsSync(path.join(dir, name))) return realpathSync(path.join(dir, name));
        }
    }
    throw new Error("chromium is not on PATH (Debian package chromium)");
}

// The flags that keep Chromium off the network; Playwright adds --no-sandbox.
const FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];

export async function openPage() {
    const browser = await chromium.launch({ executablePath: chromiumOnPath(), args: FLAGS, headless: true });
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    const base = env("KAVRO_COCKPIT_URL");
    const problems = [];
    // Each load passes Cockpit's own login page first, whose probe of an
    // existing session answers 401 on loopback: only the package's own
    // resources and scripts count.
    const ours = url => url.startsWith(base.replace(/index\.html$/, ""));
    page.on("pageerror", err => problems.push(`script error: ${err.message}`));
    page.on("console", msg => {
        if (msg.type() === "error" && ours(msg.location().url ?? "")) problems.push(`console: ${msg.text()}`);
    });
    page.on("response", r => {
        if (r.status() >= 400 && ours(r.url())) problems.push(`HTTP ${r.status()} ${r.url()}`);
    });
    await page.goto(base);
    await page.locator("main.kavro-page").waitFor();
    return { browser, page, problems };
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// axe-core's serious and critical findings on what the page shows now.
// Evaluated through the debugging protocol, which the page's content
// security policy does not govern (it refuses inline scripts).
export async function accessibilityProblems(page) {
    await page.evaluate(axeSource);
    const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
    return result.violations
            .filter(v => v.impact === "serious" || v.impact === "critical")
            .map(v => `${v.id} (${v.impact}): ${v.nodes.map(n => n.target.join(" ")).join(", ")}`);
}

// kavroctl against the test's simulator, as the administrator at a shell.
export function kavroctl(...args) {
    const [verb, noun, ...rest] = args;
    return execFileSync("kavroctl", [verb, noun, `--daemon-port=${env("KAVRO_SIM_PORT")}`, ...rest],
                        { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}
