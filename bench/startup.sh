#!/usr/bin/env bash
# Start-up and round-trip cost of kavroctl, as ratios to `lsblk --json` (a
# small native tool) measured in the same run; /bin/true shows the cost of a
# process alone. Medians of RUNS runs each.
# Usage: bench/startup.sh [RUNS]   (needs hyperfine and a build in build/;
#        KAVRO_BUILD_DIR=... picks another build)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-200}
BUILD=${KAVRO_BUILD_DIR:-$PWD/build}
OUT=$(mktemp -d)
SIM_PID=
stop_sim() {
  [ -n "$SIM_PID" ] || return 0
  kill "$SIM_PID" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$SIM_PID" 2>/dev/null || break; sleep 0.05; done
  SIM_PID=
}
trap 'stop_sim; rm -rf "$OUT"' EXIT
K=$BUILD/kavroctl

# Without a daemon process first: the check must fail without connecting. A
# private PID namespace hides daemons this host runs, where that is allowed.
NS=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  NS=(unshare --pid --fork --mount-proc)
elif pgrep -x kavro_server >/dev/null; then
  echo "note: a kavro_server process runs; the no-daemon case then includes a connect attempt" >&2
fi
export KAVRO_HOST_ROOT=$OUT/host
mkdir -p "$KAVRO_HOST_ROOT"
"${NS[@]}" hyperfine -N -i -w 10 -r "$RUNS" --export-json "$OUT/a.json" \
  -n true /bin/true \
  -n lsblk 'lsblk --json' \
  -n complete "$K __complete list ''" \
  -n no-daemon "$K list physical_drive" >/dev/null 2>&1 || true

# The simulator with 32 drives, all of them PDs, two DGs and three VDs.
# shellcheck source=bench/sim32.sh
. bench/sim32.sh
# shellcheck disable=SC2119 # no options of the simulator's own
start_sim32
kv create virtual_drive 0 100G
kv create virtual_drive 0 200G
kv create virtual_drive 1 100G

hyperfine -N -i -w 10 -r "$RUNS" --export-json "$OUT/b.json" \
  -n lsblk 'lsblk --json' \
  -n version "$K version --daemon-port $PORT" \
  -n list-pd "$K list physical_drive --daemon-port $PORT" \
  -n list-dg-json "$K list drive_group --format json --daemon-port $PORT" >/dev/null 2>&1

/usr/bin/python3 - "$OUT/a.json" "$OUT/b.json" <<'PY'
import json, statistics, sys
# Each case as a ratio to lsblk of its own run, so load that changes between
# the runs does not skew the ratio.
rows = []
for path in sys.argv[1:]:
    res = {r["command"]: statistics.median(r["times"]) for r in json.load(open(path))["results"]}
    for name, t in res.items():
        if name not in ("true", "lsblk") or path == sys.argv[1]:
            rows.append((name, t, res["lsblk"]))
print(f"{'case':<14}{'median ms':>10}{'x lsblk':>9}")
for name, t, lsblk in rows:
    print(f"{name:<14}{t * 1000:>10.2f}{t / lsblk:>9.2f}")
PY
