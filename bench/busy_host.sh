#!/usr/bin/env bash
# Start-up of kavroctl on a busy host: N other processes (default 2,000), all
# started after the simulator, as a boot-time daemon is older than what a
# host runs later. Each case is a ratio to `lsblk --json` in the same run
# (medians of RUNS runs). The no-daemon case runs in a private PID namespace
# that holds the N processes and no daemon (this host may run simulators of
# its own), so it sees no kernel threads either.
# Usage: bench/busy_host.sh [N] [RUNS]   (needs hyperfine, unshare and a build
#        in build/; KAVRO_BUILD_DIR=... picks another build)
set -euo pipefail
cd "$(dirname "$0")/.."
N=${1:-2000}
RUNS=${2:-100}
BUILD=${KAVRO_BUILD_DIR:-$PWD/build}
K=$BUILD/kavroctl
OUT=$(mktemp -d)
SIM_PID=
SLEEPERS=()
cleanup() {
  if [ "${#SLEEPERS[@]}" -gt 0 ]; then kill "${SLEEPERS[@]}" 2>/dev/null || true; fi
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$OUT"
}
trap cleanup EXIT

# The simulator with 32 drives, all of them PDs.
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export KAVRO_HOST_ROOT=$OUT/state
mkdir -p "$KAVRO_HOST_ROOT"
"$BUILD/kavro_server" --port "$PORT" --state-dir "$KAVRO_HOST_ROOT" --drives 32 --time-scale 0 \
  >"$OUT/server.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  kill -0 "$SIM_PID" 2>/dev/null || { cat "$OUT/server.log" >&2; exit 1; }
  sleep 0.05
done
drives=()
for i in $(seq 0 31); do drives+=("/dev/nvme${i}n1"); done
"$K" create physical_drive "${drives[@]}" --daemon-port "$PORT" >/dev/null 2>&1

for _ in $(seq "$N"); do
  sleep 100000 &
  SLEEPERS+=($!)
done
echo "processes on this host: $(find /proc -maxdepth 1 -name '[0-9]*' | wc -l)" \
  "(N=$N started after the simulator); load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

hyperfine -N -i -w 10 -r "$RUNS" --export-json "$OUT/a.json" \
  -n lsblk 'lsblk --json' \
  -n version "$K version --daemon-port $PORT" \
  -n list-pd "$K list physical_drive --daemon-port $PORT" >/dev/null 2>&1

# No daemon: a PID namespace of its own with N sleeping processes in it.
# shellcheck disable=SC2016  # expanded by the inner shell
unshare --pid --fork --mount-proc --kill-child bash -c '
  for _ in $(seq "$1"); do sleep 100000 & done
  hyperfine -N -i -w 10 -r "$2" --export-json "$3" \
    -n lsblk "lsblk --json" \
    -n no-daemon "$4 list physical_drive" >/dev/null 2>&1' \
  bash "$N" "$RUNS" "$OUT/b.json" "$K"

/usr/bin/python3 - "$OUT/a.json" "$OUT/b.json" <<'PY'
import json, statistics, sys
print(f"{'case':<14}{'median ms':>10}{'x lsblk':>9}")
for path in sys.argv[1:]:
    res = {r["command"]: statistics.median(r["times"]) for r in json.load(open(path))["results"]}
    for name, t in res.items():
        if name != "lsblk" or path == sys.argv[1]:
            print(f"{name:<14}{t * 1000:>10.2f}{t / res['lsblk']:>9.2f}")
PY
