// A finished kavroctl run -> its Result, or an error carrying what kavroctl
// itself said. Pure, for the unit tests.

export class KavroctlError extends Error {
    constructor(message, exitStatus, code = null) {
        super(message);
        this.name = "KavroctlError";
        this.exitStatus = exitStatus;
        this.code = code;
    }
}

// kavroctl's status lines, without the usage text it prints after an
// argument error.
function statusLines(stderr) {
    const lines = [];
    for (const line of (stderr ?? "").split("\n")) {
        if (line === "Usage:") break;
        if (line.trim()) lines.push(line.trimEnd());
    }
    return lines.join("\n");
}

function decode(out) {
    // Create commands may print progress dots before the record.
    const start = (out ?? "").indexOf("{");
    if (start < 0) return null;
    try {
        return JSON.parse(out.slice(start));
    } catch {
        return null;
    }
}

// A bulk command's failed items, which its JSON record carries instead of
// the per-item status lines of the default format: FailedPdIds and the like
// ({Id, ErrorCode, ErrorMessage}), or create physical_drive's per-device
// results.
function itemFailures(result) {
    const lines = [];
    if (Array.isArray(result)) {
        for (const r of result) {
            if (r?.RequestedDevice !== undefined && r.ErrorCode !== 0) lines.push(`${r.RequestedDevice}: ${r.ErrorMessage}`);
        }
    } else if (result && typeof result === "object") {
        for (const [key, items] of Object.entries(result)) {
            if (key.startsWith("Failed") && Array.isArray(items)) {
                for (const item of items) lines.push(item.ErrorMessage);
            }
        }
    }
    return lines;
}

// run: { out, exitStatus, stderr } of one kavroctl process.
export function parseRecord({ out, exitStatus, stderr }) {
    const record = decode(out);
    if (exitStatus === 0 && record && record.ErrorCode === 0) return record.Result;
    const message = [statusLines(stderr) || record?.ErrorMessage || "kavroctl printed no JSON record",
        ...itemFailures(record?.Result)].join("\n");
    throw new KavroctlError(message, exitStatus, record?.ErrorCode ?? null);
}
