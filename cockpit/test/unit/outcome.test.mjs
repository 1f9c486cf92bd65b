import assert from "node:assert/strict";
import { test } from "node:test";

import { KavroctlError, parseRecord } from "../../src/outcome.js";
import { readSettings } from "../../src/settings.js";
import { Poller } from "../../src/poller.js";

const record = (code, message, result) => JSON.stringify({ ErrorCode: code, ErrorMessage: message, Result: result });

test("a success gives the Result, after any progress dots", () => {
    assert.deepEqual(parseRecord({ out: record(0, "", [1]), exitStatus: 0, stderr: "" }), [1]);
    assert.deepEqual(parseRecord({ out: `..${record(0, "", { DgId: 0 })}`, exitStatus: 0, stderr: "" }), { DgId: 0 });
});

test("failures carry kavroctl's status line, exit status and code", () => {
    const cases = [
        // the status line wins over the record's message; the usage text is left out
        [{ out: record(3, "bad size", null), exitStatus: 3, stderr: "Create virtual drive failed: bad size\nUsage:\n  kavroctl create ...\n" },
            "Create virtual drive failed: bad size", 3, 3],
        // a bulk command's failed items come from its record
        [{
            out: record(1001, "Failed to delete some PDs.", {
                SuccessfulPdIds: [2],
                FailedPdIds: [{ Id: 0, ErrorCode: 9, ErrorMessage: "PD0 is a member of DG0" }, { Id: 7, ErrorCode: 5, ErrorMessage: "PD7 does not exist" }],
            }),
            exitStatus: 233,
            stderr: "Delete physical drive failed: Failed to delete some PDs.\n",
        }, "Delete physical drive failed: Failed to delete some PDs.\nPD0 is a member of DG0\nPD7 does not exist", 233, 1001],
        [{
            out: record(1001, "Failed to create some PDs.", [
                { RequestedDevice: "/dev/nvme0n1", ErrorCode: 0, ErrorMessage: "", PdId: 0 },
                { RequestedDevice: "/dev/nvme9n1", ErrorCode: 5, ErrorMessage: "no such device", PdId: -1 },
            ]),
            exitStatus: 233,
            stderr: "Create physical drive failed: Failed to create some PDs.\n",
        }, "Create physical drive failed: Failed to create some PDs.\n/dev/nvme9n1: no such device", 233, 1001],
        [{ out: record(9, "KAVRO service is not running", null), exitStatus: 9, stderr: "" },
            "KAVRO service is not running", 9, 9],
        [{ out: "", exitStatus: 127, stderr: "" }, "kavroctl printed no JSON record", 127, null],
        [{ out: "{ torn", exitStatus: 0, stderr: "" }, "kavroctl printed no JSON record", 0, null],
    ];
    for (const [run, message, exitStatus, code] of cases) {
        assert.throws(() => parseRecord(run), err => {
            assert.ok(err instanceof KavroctlError);
            assert.deepEqual([err.message, err.exitStatus, err.code], [message, exitStatus, code]);
            return true;
        });
    }
});

test("settings: defaults, overrides, bad values", () => {
    assert.deepEqual(readSettings({}), { daemonPort: 50056, refreshMs: 3000 });
    assert.deepEqual(readSettings({ kavro: { config: { daemon_port: 41234, refresh_seconds: 1 } } }),
                     { daemonPort: 41234, refreshMs: 1000 });
    for (const port of ["41234", 0, 65536, 1.5, "--help"]) {
        assert.throws(() => readSettings({ kavro: { config: { daemon_port: port } } }), /daemon_port/);
    }
    assert.throws(() => readSettings({ kavro: { config: { refresh_seconds: 0 } } }), /refresh_seconds/);
});

// Timers the test moves by hand.
function fakeTimers() {
    const pending = new Map();
    let next = 1;
    return {
        setTimeout(fn) { pending.set(next, fn); return next++ },
        clearTimeout(id) { pending.delete(id) },
        fire() {
            const [[id, fn]] = pending;
            pending.delete(id);
            fn();
        },
        get count() { return pending.size },
    };
}

const settle = () => new Promise(resolve => setImmediate(resolve));

test("the poller never runs two refreshes at once", async () => {
    const timers = fakeTimers();
    let running = 0, most = 0, calls = 0, release = null;
    const refresh = () => {
        calls++;
        running++;
        most = Math.max(most, running);
        return new Promise(resolve => { release = () => { running--; resolve() } });
    };
    const poller = new Poller(refresh, 3000, timers);
    poller.start();
    await settle();
    assert.equal(calls, 1);
    // asked twice while the first runs: one more, right after it
    poller.now();
    poller.now();
    assert.equal(timers.count, 0);
    release();
    await settle();
    assert.equal(calls, 2);
    release();
    await settle();
    // then the timer, from the end of the last refresh
    assert.equal(timers.count, 1);
    timers.fire();
    await settle();
    assert.equal(calls, 3);
    assert.equal(most, 1);
    poller.stop();
    release();
    await settle();
    assert.equal(timers.count, 0);
});

test("a failed refresh does not stop the poller", async () => {
    const timers = fakeTimers();
    let calls = 0;
    const poller = new Poller(() => { calls++; throw new Error("daemon down") }, 1000, timers);
    poller.start();
    await settle();
    assert.equal(timers.count, 1);
    timers.fire();
    await settle();
    assert.equal(calls, 2);
    poller.stop();
});
