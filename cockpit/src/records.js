// Shapes kavroctl's JSON records (docs/json) into what the page shows. Pure
// functions only: no cockpit, no React, so node's test runner covers them.

// How a state word looks: a PatternFly status (colour) and an icon name, so
// that the state never relies on colour alone; the word is always shown too.
const LOOKS = {
    OPTIMAL: "success",
    ONLINE: "success",
    HOTSPARE: "success",
    UNCONFIGURED_GOOD: "success",
    INIT: "info",
    RESYNC: "warning",
    RECOVERY: "warning",
    REBUILD: "warning",
    PARTIALLY_DEGRADED: "warning",
    DEGRADED: "danger",
    FAILED: "danger",
    RESCUE: "danger",
    OFFLINE: "danger",
    MISSING: "danger",
    UNCONFIGURED_BAD: "danger",
};

export function stateLook(word) {
    return LOOKS[word] ?? "unknown";
}

// "DEGRADED(cc!)" -> the word and the consistency-check marks kavroctl
// appends: "(cc)" while a check runs, "(!)" after one found errors.
export function splitDgState(text) {
    const m = /^([A-Z_]+)\s*(?:\((cc)?(!)?\))?$/.exec(text ?? "");
    if (!m) return { word: text || "UNKNOWN", checking: false, checkErrors: false };
    return { word: m[1], checking: m[2] === "cc", checkErrors: m[3] === "!" };
}

// "37.50%" -> 37.5; "" -> null.
export function percent(text) {
    const m = /^(\d+(?:\.\d+)?)%$/.exec(text ?? "");
    return m ? Number(m[1]) : null;
}

const UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB"];

// Decimal units, as kavroctl's own size texts and the drives' labels use.
export function formatBytes(bytes) {
    let value = Number(bytes);
    let unit = 0;
    while (value >= 1000 && unit < UNITS.length - 1) {
        value /= 1000;
        unit++;
    }
    const digits = unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return `${value.toFixed(digits)} ${UNITS[unit]}`;
}

// The running consistency check's progress per DG ID, from `describe
// consistency_check`: sub-tasks run one after another, so the one at CurIdx
// moves and those before it are done.
function checkProgress(cc) {
    const task = cc?.CurrentTask;
    const out = new Map();
    if (!task?.Running) return out;
    (task.SubTasks ?? []).forEach((sub, i) => {
        if (sub.Aborted || i < task.CurIdx) return;
        const ratio = sub.EndPos > 0 ? Math.min(sub.CurPos / sub.EndPos, 1) : 0;
        out.set(sub.DgId, { percent: i === task.CurIdx ? ratio * 100 : 0, pending: i > task.CurIdx });
    });
    return out;
}

// The progress bars of a DG: its own initialisation or resync, the rebuild
// of each member, the consistency check.
function dgProgress(dg, word, members, check) {
    const bars = [];
    const own = percent(dg.Progress);
    if (own !== null) {
        const what = word === "RESYNC" ? "Resync" : "Initialisation";
        bars.push({ key: "sync", title: what, percent: own, status: dg.Status });
    }
    for (const pd of members) {
        const p = percent(pd.Progress);
        if (pd.State === "REBUILD" && p !== null) {
            bars.push({ key: `pd${pd.PdId}`, title: `Rebuild of PD${pd.PdId}`, percent: p, status: pd.Status });
        }
    }
    if (check) {
        bars.push({
            key: "cc",
            title: "Consistency check",
            percent: check.percent,
            status: check.pending ? "pending" : "in-progress",
        });
    }
    return bars;
}

// Everything the overview shows, from one refresh's records: drive groups with
// their members, VDs and progress bars; physical drives; free NVMe drives.
export function overview({ dgs, pds, vds, nvmes, cc }) {
    const checks = checkProgress(cc);
    const groups = (dgs ?? []).map(dg => {
        const state = splitDgState(dg.State);
        const members = (pds ?? []).filter(pd => pd.DgId === String(dg.DgId));
        const usedPercent = dg.Capacity > 0 ? (dg.Used / dg.Capacity) * 100 : 0;
        return {
            id: dg.DgId,
            mode: dg.Mode,
            state,
            look: stateLook(state.word),
            capacity: dg.Capacity,
            used: dg.Used,
            free: dg.Free,
            usedPercent,
            members,
            vds: (vds ?? []).filter(vd => vd.DgId === dg.DgId),
            progress: dgProgress(dg, state.word, members, checks.get(dg.DgId)),
        };
    });
    const drives = (pds ?? []).map(pd => ({
        ...pd,
        look: stateLook(pd.State),
        inGroup: pd.DgId !== "N/A",
        rebuild: pd.State === "REBUILD" ? percent(pd.Progress) : null,
    }));
    return { groups, drives, nvmes: nvmes ?? [] };
}

// check_kavro's line "KAVRO CRITICAL - DG0 DEGRADED, PD1 OFFLINE | perfdata"
// and its exit status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN) -> the banner.
const VERDICTS = ["OK", "WARNING", "CRITICAL", "UNKNOWN"];

export function verdict(line, exitStatus) {
    const status = VERDICTS[exitStatus] ?? "UNKNOWN";
    const text = (line ?? "").split("\n")[0];
    const m = /^KAVRO [A-Z]+ - (.*?)(?: \| .*)?$/.exec(text);
    return { status, reason: m ? m[1] : text.trim() };
}

// The severity words `list event --severity` accepts (at or above), in the
// order of the filter menu; "" lists every severity.
export const SEVERITY_FILTERS = [
    { value: "", label: "All severities" },
    { value: "info", label: "Info and above" },
    { value: "warning", label: "Warning and above" },
    { value: "critical", label: "Critical and above" },
    { value: "fatal", label: "Fatal" },
];

export const TIME_RANGES = [
    { value: "hour", label: "Last hour", seconds: 3600 },
    { value: "day", label: "Last 24 hours", seconds: 86400 },
    { value: "week", label: "Last 7 days", seconds: 7 * 86400 },
    { value: "month", label: "Last 30 days", seconds: 30 * 86400 },
    { value: "year", label: "Last 365 days", seconds: 365 * 86400 },
    { value: "all", label: "All events", seconds: null },
];

// A time as `list event --start-time` takes it: UTC, "yyyy-MM-dd hh:mm:ss".
export function eventTime(date) {
    return date.toISOString().slice(0, 19).replace("T", " ");
}

// The `list event` flags for a severity filter and a time range ending now.
export function eventListArgs(severity, range, now) {
    const found = TIME_RANGES.find(r => r.value === range) ?? TIME_RANGES[0];
    const start = found.seconds === null ? new Date(0) : new Date(now.getTime() - found.seconds * 1000);
    const args = ["--start-time", eventTime(start), "--end-time", eventTime(now)];
    if (severity) args.push("--severity", severity);
    return args;
}

// One page of the event log, newest first, without copying the whole list:
// the records arrive oldest first.
export function eventPage(events, page, perPage) {
    const rows = [];
    const first = (page - 1) * perPage;
    for (let i = first; i < first + perPage && i < events.length; i++) {
        const e = events[events.length - 1 - i];
        rows.push({ id: e.Id, epoch: e.Epoch, severity: e.Severity, text: eventText(e.Message) });
    }
    return rows;
}

// kavroctl's event line is "[time][SEVERITY] text"; the page shows the time
// and the severity in columns of their own.
export function eventText(message) {
    return (message ?? "").replace(/^\[[^\]]*\]\[[^\]]*\] ?/, "");
}

export const SEVERITY_LOOKS = {
    INFO: "info",
    WARNING: "warning",
    ERROR: "danger",
    CRITICAL: "danger",
    FATAL: "danger",
};
