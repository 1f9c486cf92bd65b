// Runs kavroctl through the Cockpit bridge, as root, without a shell: every
// argument is its own argv element, positional ones after "--" so that a
// text typed into a dialog ("-f" as a size) can never become a flag.

import { KavroctlError, parseRecord } from "./outcome.js";

export { KavroctlError };

let daemonPort = null;

// The port every call names, from the package's setting (see settings.js).
export function setDaemonPort(port) {
    daemonPort = port;
}

export function kavroctlArgv(verb, noun, { flags = [], args = [] } = {}) {
    const argv = ["kavroctl", verb, noun, ...flags, "--format", "json"];
    if (daemonPort !== null) argv.push(`--daemon-port=${daemonPort}`);
    return [...argv, "--", ...args.map(String)];
}

function spawn(argv) {
    // cockpit's promise hands a failed process's standard output as a
    // second argument, which the standard Promise would drop.
    return new Promise((resolve, reject) => {
        cockpit.spawn(argv, { superuser: "require", err: "message" })
                .then(out => resolve({ out, exitStatus: 0, stderr: "" }))
                .catch((ex, out) => {
                    if (ex.problem) reject(ex);
                    else resolve({ out: out ?? "", exitStatus: ex.exit_status ?? 255, stderr: ex.message ?? "" });
                });
    });
}

// The finished process: { out, exitStatus, stderr }.
export async function kavroctlRun(verb, noun, options) {
    const argv = kavroctlArgv(verb, noun, options);
    try {
        return await spawn(argv);
    } catch (ex) {
        throw new KavroctlError(`${argv[0]} could not be run: ${ex.message}`, null);
    }
}

// Resolves with the record's Result; rejects with a KavroctlError carrying
// kavroctl's own status line and exit status.
export async function kavroctl(verb, noun, options) {
    return parseRecord(await kavroctlRun(verb, noun, options));
}

// check_kavro, for the health banner: the same verdict monitoring shows.
// Found on PATH first, then where the kavroctl package installs it.
const CHECK_KAVRO = ["check_kavro", "/usr/lib/nagios/plugins/check_kavro"];

export async function checkKavro() {
    const args = daemonPort !== null ? [`--daemon-port=${daemonPort}`] : [];
    let lastError = null;
    for (const program of CHECK_KAVRO) {
        try {
            const { out, exitStatus } = await spawn([program, ...args]);
            return { line: out, exitStatus };
        } catch (ex) {
            lastError = ex;
            if (ex.problem !== "not-found") break;
        }
    }
    throw new KavroctlError(`check_kavro could not be run: ${lastError.message}`, null);
}
