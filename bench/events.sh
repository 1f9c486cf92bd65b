#!/usr/bin/env bash
# Cost of `kavroctl list event` on a large log, as ratios to `lsblk --json`
# measured in the same run, with each case's peak resident memory; then one
# listing of 1,000,000 events, checked for completeness and order.
# Usage: bench/events.sh [BUILD_DIR] [RUNS]   (needs hyperfine and /usr/bin/time)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-20}
K=$PWD/$BUILD/kavroctl
S=$PWD/$BUILD/kavro_server
OUT=$(mktemp -d)
SIM_PID=
stop_sim() { if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; SIM_PID=; fi; }
trap 'stop_sim; rm -rf "$OUT"' EXIT

# A simulator with N seeded events; its state tree holds the catalogue too.
start_sim() {
  local n=$1
  PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  rm -rf "$OUT/state"
  "$S" --port "$PORT" --state-dir "$OUT/state" --seed-events "$n" >"$OUT/server.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 600); do
    # Ready once it answers (a seeded start may still be busy after listening).
    if KAVRO_HOST_ROOT=$OUT/state "$K" list event --daemon-port "$PORT" \
        --start-time "2000-01-01 00:00:00" --end-time "2000-01-01 00:00:00" >/dev/null 2>&1; then
      export KAVRO_HOST_ROOT=$OUT/state
      return
    fi
    kill -0 "$SIM_PID" 2>/dev/null || { cat "$OUT/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "kavro_server did not start" >&2
  exit 1
}

# Peak resident memory in MB of one run of a shell command line.
peak_mb() {
  /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}'
}

start_sim 100000
L="$K list event --daemon-port $PORT"
declare -A CMD=(
  [lsblk]="lsblk --json >/dev/null"
  [default-file]="$L -o $OUT/default.txt"
  [json-file]="$L --format json -o $OUT/json.txt"
  [default-pipe]="$L | cat >/dev/null"
  [json-pipe]="$L --format json | cat >/dev/null"
)
ORDER=(lsblk default-file json-file default-pipe json-pipe)
args=()
for name in "${ORDER[@]}"; do args+=(-n "$name" "${CMD[$name]}"); done
hyperfine -w 2 -r "$RUNS" --export-json "$OUT/t.json" "${args[@]}" >/dev/null 2>&1
lines=$($L 2>/dev/null | wc -l)
declare -A PEAK
for name in "${ORDER[@]}"; do PEAK[$name]=$(peak_mb "${CMD[$name]}"); done
stop_sim

start_sim 1000000
L="$K list event --daemon-port $PORT"
T0=$(date +%s.%N)
$L -o "$OUT/big.txt" 2>/dev/null
T1=$(date +%s.%N)
big_peak=$(peak_mb "$L --format json -o $OUT/big.json")
big_lines=$(wc -l <"$OUT/big.txt")
big_sorted=$(/usr/bin/python3 - "$OUT/big.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["Result"]
keys = [(e["Epoch"], e["Id"]) for e in r]
print(f"{len(r)} records, sorted: {keys == sorted(keys)}")
PY
)
stop_sim

/usr/bin/python3 - "$OUT/t.json" "$lines" "$big_lines" "$T0" "$T1" "$big_peak" "$big_sorted" \
  "${PEAK[lsblk]}" "${PEAK[default-file]}" "${PEAK[json-file]}" "${PEAK[default-pipe]}" \
  "${PEAK[json-pipe]}" <<'PY'
import json, sys
results, lines, big_lines, t0, t1, big_peak, big_sorted = sys.argv[1:8]
peaks = dict(zip(["lsblk", "default-file", "json-file", "default-pipe", "json-pipe"], sys.argv[8:]))
mean = {r["command"]: r["mean"] for r in json.load(open(results))["results"]}
base = mean["lsblk"]
print(f"100,000 seeded events ({lines} lines listed):\n")
print("| case | mean | × `lsblk --json` | peak RSS |")
print("|---|---|---|---|")
label = {"lsblk": "`lsblk --json`", "default-file": "`list event -o FILE`",
         "json-file": "`list event --format json -o FILE`",
         "default-pipe": "`list event \\| cat`", "json-pipe": "`list event --format json \\| cat`"}
for name in ["lsblk", "default-file", "json-file", "default-pipe", "json-pipe"]:
    print(f"| {label[name]} | {mean[name] * 1000:.1f} ms | {mean[name] / base:.1f} | {peaks[name]} MB |")
print(f"\n1,000,000 seeded events: {big_lines} lines in {float(t1) - float(t0):.2f} s "
      f"(default format to a file); JSON: {big_sorted}, peak RSS {big_peak} MB")
PY
