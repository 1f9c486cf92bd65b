import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
    eventListArgs, eventPage, eventText, formatBytes, overview, percent, splitDgState, verdict,
} from "../../src/records.js";

describe("drive group state words", () => {
    const cases = [
        ["OPTIMAL", { word: "OPTIMAL", checking: false, checkErrors: false }],
        ["OPTIMAL(cc)", { word: "OPTIMAL", checking: true, checkErrors: false }],
        ["DEGRADED(!)", { word: "DEGRADED", checking: false, checkErrors: true }],
        ["PARTIALLY_DEGRADED(cc!)", { word: "PARTIALLY_DEGRADED", checking: true, checkErrors: true }],
        ["", { word: "UNKNOWN", checking: false, checkErrors: false }],
        ["odd text", { word: "odd text", checking: false, checkErrors: false }],
    ];
    for (const [text, want] of cases) {
        test(JSON.stringify(text), () => assert.deepEqual(splitDgState(text), want));
    }
});

test("progress texts", () => {
    assert.equal(percent("37.50%"), 37.5);
    assert.equal(percent("100.00%"), 100);
    assert.equal(percent(""), null);
    assert.equal(percent("pending"), null);
});

test("sizes in decimal units", () => {
    const cases = [[0, "0 B"], [999, "999 B"], [960197124096, "960 GB"], [1920259325952, "1.92 TB"],
        [100000002048, "100 GB"], [18200000000, "18.2 GB"]];
    for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, String(bytes));
});

const pd = (id, dg, state, progress = "", status = "") => ({
    PdId: id, DgId: dg, Devpath: `/dev/nvme${id}n1`, Guid: "", Model: "M", Capacity: 960197124096,
    SlotId: String(id), State: state, Progress: progress, Status: status, Numa: "0",
});

describe("overview", () => {
    const records = {
        dgs: [
            { DgId: 0, Mode: "RAID5", VdNum: 1, Capacity: 2000, Free: 1500, Used: 500, State: "RECOVERY", Progress: "", Status: "in-progress" },
            { DgId: 1, Mode: "RAID1", VdNum: 0, Capacity: 1000, Free: 1000, Used: 0, State: "INIT(cc)", Progress: "12.50%", Status: "in-progress" },
        ],
        // PD 10 is in DG1, not DG0 although "10" starts with "1"
        pds: [pd(0, "0", "ONLINE"), pd(1, "0", "REBUILD", "37.50%", "in-progress"), pd(2, "0", "ONLINE"),
            pd(3, "N/A", "HOTSPARE"), pd(10, "1", "ONLINE"), pd(11, "1", "ONLINE")],
        vds: [{ VdId: 0, DgId: 0, Size: 500, DevPath: "/dev/kvd0n0", State: "RECOVERY", Exported: false }],
        nvmes: [{ DevPath: "/dev/nvme5n1" }],
        cc: {
            CurrentTask: {
                Running: true, CurIdx: 0,
                SubTasks: [{ DgId: 1, CurPos: 250, EndPos: 1000, Aborted: false }, { DgId: 0, CurPos: 0, EndPos: 1000, Aborted: false }],
            },
        },
    };
    const view = overview(records);

    test("members, VDs and capacity per group", () => {
        const [g0, g1] = view.groups;
        assert.deepEqual(g0.members.map(p => p.PdId), [0, 1, 2]);
        assert.deepEqual(g1.members.map(p => p.PdId), [10, 11]);
        assert.deepEqual(g0.vds.map(v => v.DevPath), ["/dev/kvd0n0"]);
        assert.deepEqual(g1.vds, []);
        assert.equal(g0.usedPercent, 25);
        assert.equal(g0.look, "warning");
    });

    test("progress bars: rebuild of a member, initialisation, consistency check", () => {
        const [g0, g1] = view.groups;
        assert.deepEqual(g0.progress, [
            { key: "pd1", title: "Rebuild of PD1", percent: 37.5, status: "in-progress" },
            { key: "cc", title: "Consistency check", percent: 0, status: "pending" },
        ]);
        assert.deepEqual(g1.progress, [
            { key: "sync", title: "Initialisation", percent: 12.5, status: "in-progress" },
            { key: "cc", title: "Consistency check", percent: 25, status: "in-progress" },
        ]);
        assert.equal(g1.state.checking, true);
    });

    test("no check bars once the task has ended", () => {
        const done = overview({ ...records, cc: { CurrentTask: { ...records.cc.CurrentTask, Running: false } } });
        assert.ok(done.groups.every(g => !g.progress.some(b => b.key === "cc")));
    });

    test("drives", () => {
        assert.deepEqual(view.drives.map(d => [d.PdId, d.inGroup, d.look, d.rebuild]),
                         [[0, true, "success", null], [1, true, "warning", 37.5], [2, true, "success", null],
                             [3, false, "success", null], [10, true, "success", null], [11, true, "success", null]]);
    });

    test("empty and failed lists", () => {
        assert.deepEqual(overview({ dgs: null, pds: null, vds: null, nvmes: null, cc: null }),
                         { groups: [], drives: [], nvmes: [] });
    });
});

describe("check_kavro verdict", () => {
    const cases = [
        ["KAVRO CRITICAL - DG0 DEGRADED, PD1 OFFLINE | dgs=1;;;0 pds=4;;;0\n", 2,
            { status: "CRITICAL", reason: "DG0 DEGRADED, PD1 OFFLINE" }],
        ["KAVRO OK - 1 DG and 4 PDs healthy (DG0 INIT 3.00%) | dgs=1;;;0", 0,
            { status: "OK", reason: "1 DG and 4 PDs healthy (DG0 INIT 3.00%)" }],
        ["KAVRO CRITICAL - the daemon does not answer", 2, { status: "CRITICAL", reason: "the daemon does not answer" }],
        ["check_kavro: unknown argument \"-x\"\n", 3, { status: "UNKNOWN", reason: "check_kavro: unknown argument \"-x\"" }],
        ["", 127, { status: "UNKNOWN", reason: "" }],
    ];
    for (const [line, code, want] of cases) {
        test(JSON.stringify(line), () => assert.deepEqual(verdict(line, code), want));
    }
});

describe("event log", () => {
    const now = new Date("2026-11-01T12:00:00Z");

    test("filter arguments for kavroctl", () => {
        assert.deepEqual(eventListArgs("", "day", now),
                         ["--start-time", "2026-10-31 12:00:00", "--end-time", "2026-11-01 12:00:00"]);
        assert.deepEqual(eventListArgs("warning", "all", now),
                         ["--start-time", "1970-01-01 00:00:00", "--end-time", "2026-11-01 12:00:00", "--severity", "warning"]);
    });

    test("text without kavroctl's time and severity prefix", () => {
        assert.equal(eventText("[2026-11-01 08:00:00 +0800 CST][WARNING] PD1 is offline"), "PD1 is offline");
        assert.equal(eventText("[2026-11-01 08:00:00 +0000 UTC][INFO] "), "");
        assert.equal(eventText("no prefix [x][y]"), "no prefix [x][y]");
    });

    const events = Array.from({ length: 100000 }, (_, i) => ({
        Id: i + 1, Epoch: 1000 + i, Severity: "INFO", MessageVersion: 1, EventType: 0, Message: `[t][INFO] event ${i + 1}`,
    }));

    test("pages newest first", () => {
        assert.deepEqual(eventPage(events, 1, 3).map(e => e.id), [100000, 99999, 99998]);
        assert.deepEqual(eventPage(events, 2, 3).map(e => [e.id, e.text]), [[99997, "event 99997"], [99996, "event 99996"], [99995, "event 99995"]]);
    });

    test("the last page is short, past it is empty", () => {
        assert.deepEqual(eventPage(events, 2000, 50).map(e => e.id).slice(-1), [1]);
        assert.equal(eventPage(events, 3334, 30).length, 10);
        assert.deepEqual(eventPage(events, 3335, 30), []);
    });
});
