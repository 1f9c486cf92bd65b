// The page at the size of a full host: 32 PDs in 4 DGs (each with a VD),
// and 100,000 events. Measures one refresh's page work (parsing the records,
// shaping and rendering them: the "kavro-refresh-work" measure the page
// takes) and the event log's load, and pages through all of it. The figures
// go to KAVRO_COCKPIT_RESULTS for the report; none is asserted.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { env, openPage } from "./harness.mjs";

let browser, page, problems;
const results = {};

before(async () => {
    ({ browser, page, problems } = await openPage());
});

after(async () => {
    writeFileSync(env("KAVRO_COCKPIT_RESULTS"), JSON.stringify(results, null, 2));
    await browser?.close();
});

test("32 PDs and 4 DGs: every refresh's page work measured", async () => {
    for (let dg = 0; dg < 4; dg++) await page.getByTestId(`dg-${dg}`).getByText(`/dev/kvd${dg}n0`).waitFor();
    assert.equal(await page.getByTestId("pds").locator("tbody tr").count(), 32);
    await page.waitForFunction(() => performance.getEntriesByName("kavro-refresh-work").length >= 6,
                               null, { timeout: 60000 });
    const work = await page.evaluate(() => performance.getEntriesByName("kavro-refresh-work").map(e => e.duration));
    // The first includes mounting the page; the rest are steady refreshes.
    const steady = work.slice(1).sort((a, b) => a - b);
    results.refresh_work_ms = {
        first: work[0],
        median: steady[Math.floor(steady.length / 2)],
        max: steady[steady.length - 1],
        samples: steady.length,
    };
});

test("100,000 events: loaded once, paged through to the first", async () => {
    await page.getByRole("tab", { name: "Events" }).click();
    const log = page.getByTestId("events");
    await log.getByLabel("Time range").selectOption("all");
    const started = Date.now();
    await page.waitForFunction(() => Number(document.querySelector("[data-testid=event] td")?.textContent) >= 100000,
                               null, { timeout: 120000 });
    results.event_load_ms = Date.now() - started;
    const total = await page.evaluate(() => document.querySelector(".pf-v6-c-pagination__total-items")?.textContent);
    results.event_pagination = total?.trim();
    assert.match(total, /of\s+100\d{3}\b/);
    const firstIds = () => log.getByTestId("event").locator("td:first-child").allInnerTexts();
    const newest = (await firstIds()).map(Number);
    assert.equal(newest.length, 50);
    assert.ok(newest[0] >= 100000, String(newest[0]));
    assert.deepEqual(newest, newest.map((_, i) => newest[0] - i));

    // the next page follows on; the last page ends with the first event
    const flip = Date.now();
    await log.getByRole("button", { name: "Go to next page" }).first().click();
    await log.getByText(String(newest[0] - 50), { exact: true }).waitFor();
    results.event_page_flip_ms = Date.now() - flip;
    await log.getByRole("button", { name: "Go to last page" }).first().click();
    await log.getByTestId("event").locator("td:first-child").getByText("1", { exact: true }).waitFor();
    const last = (await firstIds()).map(Number);
    assert.equal(last[last.length - 1], 1);

    // a severity filter is kavroctl's: fewer events, from the first page again
    await log.getByLabel("Severity").selectOption("fatal");
    await log.getByTestId("event").first().waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll("[data-testid=event]")]
            .every(r => r.textContent.includes("FATAL")), null, { timeout: 60000 });
});

test("no script error", () => {
    assert.deepEqual(problems, []);
});
