// The package's setting: the `config` object of its manifest.json, which an
// administrator overrides in /etc/cockpit/kavro.override.json (Cockpit merges
// it into the manifest it serves), e.g. {"config": {"daemon_port": 50057}}.

export const DEFAULTS = { daemon_port: 50056, refresh_seconds: 3 };

// manifests: the object Cockpit serves as manifests.json, keyed by package.
export function readSettings(manifests) {
    const config = { ...DEFAULTS, ...(manifests?.kavro?.config ?? {}) };
    const port = config.daemon_port;
    if (!Number.isInteger(port) || port < 1 || port > 65535) {
        throw new Error(`The setting daemon_port is ${JSON.stringify(port)}, not a port number (1-65535)`);
    }
    const seconds = config.refresh_seconds;
    if (typeof seconds !== "number" || !(seconds >= 0.5 && seconds <= 3600)) {
        throw new Error(`The setting refresh_seconds is ${JSON.stringify(seconds)}, not a number of seconds (0.5-3600)`);
    }
    return { daemonPort: port, refreshMs: seconds * 1000 };
}

export async function loadSettings() {
    const reply = await fetch("../manifests.json", { credentials: "same-origin" });
    if (!reply.ok) throw new Error(`manifests.json: HTTP ${reply.status}`);
    return readSettings(await reply.json());
}
