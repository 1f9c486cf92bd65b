// A person's path through the page, on a fresh simulator with eight drives:
// take four drives over, build a RAID5 and watch it initialise, carve a VD,
// lose a member (set offline behind the page's back), see it degraded on
// the overview and in the events, replace the drive, watch the rebuild,
// then every other action. Each destructive dialog is cancelled once and
// confirmed once; tests/e2e/test_cockpit.py then checks what the daemon
// received.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { accessibilityProblems, env, kavroctl, openPage } from "./harness.mjs";

let browser, page, problems;

before(async () => {
    ({ browser, page, problems } = await openPage());
});

after(async () => {
    await browser?.close();
});

const dialog = () => page.getByRole("dialog");
const health = text => page.getByTestId("health").filter({ hasText: text }).waitFor();
const card = id => page.getByTestId(`dg-${id}`);
const pdRow = id => page.getByTestId(`pd-${id}`);

async function noSeriousViolations(where) {
    assert.deepEqual(await accessibilityProblems(page), [], where);
}

async function menu(label, item) {
    await page.getByRole("button", { name: label, exact: true }).click();
    await page.getByRole("menuitem", { name: item, exact: true }).click();
    await dialog().waitFor();
}

// Opens a dialog, checks it, cancels it; opens it again, fills it in and
// confirms. Returns what the dialog said it destroys.
async function cancelThenConfirm(open, confirm, fill = async () => {}) {
    await open();
    await noSeriousViolations(`dialog opened for ${confirm}`);
    await dialog().getByRole("button", { name: "Cancel" }).click();
    await dialog().waitFor({ state: "hidden" });
    await open();
    await fill();
    const destroys = await dialog().getByTestId("destroys").allInnerTexts();
    await dialog().getByRole("button", { name: confirm, exact: true }).click();
    await dialog().waitFor({ state: "hidden" });
    return destroys.join("\n");
}

async function confirmOnce(open, confirm, fill = async () => {}) {
    await open();
    await fill();
    await dialog().getByRole("button", { name: confirm, exact: true }).click();
    await dialog().waitFor({ state: "hidden" });
}

async function progressOf(testId) {
    const bar = page.getByTestId(testId).getByRole("progressbar");
    return Number(await bar.getAttribute("aria-valuenow"));
}

async function pdState(id, state) {
    await pdRow(id).getByText(state, { exact: true }).waitFor();
}

test("a fresh daemon: healthy, every drive unassigned", async () => {
    await health("OK: 0 DGs and 0 PDs healthy");
    assert.equal(await page.getByTestId("nvmes").getByRole("row").count(), 9);
    await noSeriousViolations("empty overview");
});

test("take four NVMe drives over", async () => {
    const drives = ["/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1"];
    const destroys = await cancelThenConfirm(
        async () => {
            await page.getByRole("button", { name: "Take over as physical drives" }).click();
            await dialog().waitFor();
        },
        "Take over",
        async () => {
            for (const d of drives) await dialog().getByRole("checkbox", { name: new RegExp(`^${d} `) }).check();
        });
    for (const d of drives) assert.match(destroys, new RegExp(`the end of ${d},`));
    for (let id = 0; id < 4; id++) await pdState(id, "UNCONFIGURED_GOOD");
    assert.equal(await page.getByTestId("nvmes").getByRole("row").count(), 5);
});

test("create a RAID5 and watch it initialise", async () => {
    const destroys = await cancelThenConfirm(
        async () => {
            await page.getByRole("button", { name: "Create drive group" }).click();
            await dialog().waitFor();
        },
        "Create drive group",
        async () => {
            await dialog().getByLabel("RAID level").selectOption("RAID5");
            for (const id of [0, 1, 2]) await dialog().getByRole("checkbox", { name: new RegExp(`^PD${id} \\(`) }).check();
            await dialog().getByText("kavroctl create drive_group --quiet RAID5 0 1 2").waitFor();
        });
    assert.match(destroys, /all data on PD0 \(\/dev\/nvme0n1\)\nall data on PD1/);
    await card(0).getByText("DG0 · RAID5").waitFor();
    await card(0).getByText("INIT", { exact: true }).waitFor();
    const first = await progressOf("progress-sync");
    await page.waitForFunction(
        v => Number(document.querySelector("[data-testid=progress-sync] [role=progressbar]")?.getAttribute("aria-valuenow")) > v,
        first, { timeout: 20000 });
    await noSeriousViolations("overview while initialising");
});

test("create a VD", async () => {
    await confirmOnce(() => menu("Actions of DG0", "Create virtual drive"), "Create virtual drive",
                      () => dialog().getByLabel("Size").fill("100G"));
    await card(0).getByText("/dev/kvd0n0").waitFor();
});

test("a member goes offline: DEGRADED on the overview and in the events", async () => {
    await card(0).getByText("OPTIMAL", { exact: true }).waitFor({ timeout: 30000 });
    kavroctl("edit", "physical_drive", "1", "marker", "offline");
    await health("CRITICAL: DG0 DEGRADED, PD1 OFFLINE");
    await card(0).getByText("DEGRADED", { exact: true }).waitFor();
    await pdState(1, "OFFLINE");
    assert.equal(await pdRow(1).getByText("/dev/nvme1n1", { exact: true }).count(), 1);
    await page.screenshot({ path: env("KAVRO_COCKPIT_SCREENSHOT"), fullPage: true });

    await page.getByRole("tab", { name: "Events" }).click();
    const offline = page.getByTestId("event").filter({ hasText: "of DG0 marked offline" });
    await offline.first().waitFor();
    assert.match(await offline.first().innerText(), /WARNING\s+PD1 \(nqn\.[^)]+\) of DG0 marked offline/);
    await page.getByRole("tab", { name: "Overview" }).click();
});

test("replace the lost drive, watch the rebuild, OPTIMAL again", async () => {
    const destroys = await cancelThenConfirm(() => menu("Actions of PD1", "Replace"), "Replace PD1",
                                             () => dialog().getByLabel("New drive").selectOption("/dev/nvme4n1"));
    assert.match(destroys, /all data on \/dev\/nvme4n1/);
    await pdState(1, "REBUILD");
    await card(0).getByTestId("progress-pd1").waitFor();
    await health("OK: 1 DG and 4 PDs healthy");
    await card(0).getByText("OPTIMAL", { exact: true }).waitFor();
    assert.equal(await pdRow(1).getByText("/dev/nvme4n1", { exact: true }).count(), 1);
});

test("a kavroctl failure shows its own message and exit status", async () => {
    await menu("Actions of DG0", "Delete drive group");
    await dialog().getByRole("button", { name: "Delete DG0" }).click();
    const error = dialog().getByTestId("error");
    await error.waitFor();
    assert.match(await error.innerText(),
                 /^Danger alert:\s*Delete DG0 failed \(exit status 233\)\s+Delete drive group failed: Failed to delete some DGs\.\nDG0 has 1 VD\(s\); delete them first$/);
    await noSeriousViolations("dialog with an error");
    await dialog().getByRole("button", { name: "Cancel" }).click();
    await dialog().waitFor({ state: "hidden" });
});

test("mark a member offline and online, bad and good", async () => {
    const offline = await cancelThenConfirm(() => menu("Actions of PD2", "Mark offline"), "Mark offline");
    assert.match(offline, /the redundancy of DG0/);
    await pdState(2, "OFFLINE");
    await confirmOnce(() => menu("Actions of PD2", "Mark online"), "Mark online");
    await card(0).getByText("OPTIMAL", { exact: true }).waitFor({ timeout: 30000 });
    await cancelThenConfirm(() => menu("Actions of PD2", "Mark bad"), "Mark bad");
    await pdState(2, "FAILED");
    await confirmOnce(() => menu("Actions of PD2", "Mark good"), "Mark good");
    await card(0).getByText("OPTIMAL", { exact: true }).waitFor({ timeout: 30000 });
});

test("consistency check, locate LEDs, hot spare", async () => {
    await confirmOnce(() => menu("Actions of DG0", "Start consistency check"), "Start check",
                      () => dialog().getByLabel("On errors").selectOption("auto_fix"));
    await card(0).getByTestId("progress-cc").waitFor();
    await card(0).getByText("OPTIMAL, checking", { exact: true }).waitFor();
    await confirmOnce(() => menu("Actions of DG0", "Stop consistency check"), "Stop check");
    await card(0).getByText("OPTIMAL", { exact: true }).waitFor();

    await confirmOnce(() => menu("Actions of PD0", "Locate LED on"), "Turn on");
    await confirmOnce(() => menu("Actions of PD0", "Locate LED off"), "Turn off");
    await confirmOnce(() => menu("Actions of DG0", "Locate LEDs on"), "Turn on");
    await confirmOnce(() => menu("Actions of DG0", "Locate LEDs off"), "Turn off");

    await confirmOnce(() => menu("Actions of PD3", "Set hot spare"), "Set",
                      () => dialog().getByLabel("Global: for any drive group").check());
    await pdState(3, "HOTSPARE");
});

test("delete the VD, the DG and a PD", async () => {
    const vd = await cancelThenConfirm(async () => {
        await card(0).getByRole("button", { name: "Delete VD0" }).click();
        await dialog().waitFor();
    }, "Delete VD0");
    assert.match(vd, /VD0 of DG0 \(\/dev\/kvd0n0, 100 GB\) and all data on it/);
    await card(0).getByText("/dev/kvd0n0").waitFor({ state: "detached" });

    const dg = await cancelThenConfirm(() => menu("Actions of DG0", "Delete drive group"), "Delete DG0");
    assert.match(dg, /DG0 \(RAID5, 1\.92 TB\) and the data its members hold/);
    await card(0).waitFor({ state: "detached" });
    await pdState(0, "UNCONFIGURED_GOOD");

    const pd = await cancelThenConfirm(() => menu("Actions of PD3", "Delete"), "Delete PD3");
    assert.match(pd, /PD3: the daemon stops managing \/dev\/nvme3n1/);
    await pdRow(3).waitFor({ state: "detached" });
    await page.getByTestId("nvmes").getByText("/dev/nvme3n1", { exact: true }).waitFor();
});

test("no script error on the way", () => {
    assert.deepEqual(problems, []);
});
