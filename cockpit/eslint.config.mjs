import js from "@eslint/js";
import react from "eslint-plugin-react";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

export default [
    { ignores: ["dist/", "node_modules/"] },
    js.configs.recommended,
    {
        files: ["src/**/*.{js,jsx}"],
        plugins: { react, "react-hooks": reactHooks },
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: "module",
            parserOptions: { ecmaFeatures: { jsx: true } },
            globals: { ...globals.browser, cockpit: "readonly" },
        },
        settings: { react: { version: "detect" } },
        rules: {
            ...react.configs.recommended.rules,
            ...react.configs["jsx-runtime"].rules,
            "react-hooks/rules-of-hooks": "error",
            "react-hooks/exhaustive-deps": "error",
            "react/prop-types": "off",
        },
    },
    {
        files: ["build.mjs", "eslint.config.mjs", "test/**/*.mjs"],
        languageOptions: { globals: { ...globals.node } },
    },
    {
        // Functions the browser tests hand to page.evaluate run in the page.
        files: ["test/browser/*.mjs"],
        languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
];
