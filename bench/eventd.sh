#!/usr/bin/env bash
# What kavro-eventd costs on an idle host and how soon it tells an event.
#  1. Idle polls against a simulator with 32 drives, all PDs, two DGs, nothing
#     changing: CPU seconds (kavro-eventd and the kavroctl runs it waits for)
#     per poll, scaled to an hour at the default interval of 30 s (goal: at
#     most 2 s), and kavro-eventd's peak resident memory (goal: under 10 MB).
#     The simulator's own CPU is shown apart: it is the daemon's, not ours.
#  2. Event-to-hook latency at INTERVAL (default 30): SAMPLES events made at
#     random moments, each timed from the end of the kavroctl command that
#     made it to the hook's start (goal: at most INTERVAL + 1 s).
# Usage: bench/eventd.sh [IDLE_SECONDS] [SAMPLES] [INTERVAL]
#   (defaults 60, 5 and 30; a build in build/, KAVRO_BUILD_DIR for another)
set -euo pipefail
cd "$(dirname "$0")/.."
IDLE=${1:-60}
SAMPLES=${2:-5}
INTERVAL=${3:-30}
BUILD=${KAVRO_BUILD_DIR:-$PWD/build}
OUT=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$OUT"
}
trap cleanup EXIT
K=$BUILD/kavroctl

# shellcheck source=bench/sim32.sh
. bench/sim32.sh
start_sim32 --record "$OUT/calls.jsonl"
PIDS+=("$SIM_PID")

# CPU ticks of a process: its own and its waited-for children's.
ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }
own_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

run_eventd() { # NAME INTERVAL
  mkdir -p "$OUT/$1/hooks" && chmod 755 "$OUT/$1/hooks"
  cat >"$OUT/$1/hooks/10-stamp" <<EOF
#!/bin/sh
echo "\$(date +%s.%N) \${KAVRO_EVENT_CLASS} \${KAVRO_EVENT_ID:-}" >> $OUT/$1/stamps
EOF
  chmod 755 "$OUT/$1/hooks/10-stamp"
  printf 'interval = %s\nhook_dir = %s\nstate_dir = %s\n' "$2" "$OUT/$1/hooks" \
    "$OUT/$1/state" >"$OUT/$1/eventd.conf"
  "$BUILD/kavro-eventd" --config "$OUT/$1/eventd.conf" --daemon-port "$PORT" \
    2>"$OUT/$1/journal" &
  EVENTD_PID=$!
  PIDS+=("$EVENTD_PID")
  for _ in $(seq 200); do [ -f "$OUT/$1/state/state.json" ] && break; sleep 0.05; done
}

polls() { grep -c '"method": *"EventList"' "$OUT/calls.jsonl" || true; }

# 1. Idle: one poll a second, so an hour's worth of polls is measured in a minute.
run_eventd idle 1
start_polls=$(polls)
start_ticks=$(ticks "$EVENTD_PID")
start_own=$(own_ticks "$EVENTD_PID")
sim_ticks=$(ticks "$SIM_PID")
sleep "$IDLE"
end_ticks=$(ticks "$EVENTD_PID")
end_own=$(own_ticks "$EVENTD_PID")
end_polls=$(polls)
end_sim=$(ticks "$SIM_PID")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$EVENTD_PID/status")
kill "$EVENTD_PID"
wait "$EVENTD_PID" || true
n=$((end_polls - start_polls))
/usr/bin/python3 - "$n" "$((end_ticks - start_ticks))" "$((end_sim - sim_ticks))" "$hz" "$hwm" \
  "$((end_own - start_own))" <<'PY'
import sys
n, ticks, sim, hz, hwm, own = (int(a) for a in sys.argv[1:])
per_poll = ticks / hz / n
print(f"idle polls: {n}, CPU {per_poll * 1000:.1f} ms per poll (kavro-eventd and kavroctl; "
      f"kavro-eventd alone {own / hz / n * 1000:.1f} ms)")
print(f"  at the default interval (120 polls an hour): {per_poll * 120:.2f} s CPU per hour (goal <= 2)")
print(f"  simulator answering them: {sim / hz / n * 1000:.1f} ms per poll, {sim / hz / n * 120:.2f} s per hour")
print(f"  kavro-eventd peak resident memory: {hwm / 1024:.1f} MB (goal < 10)")
PY
[ -s "$OUT/idle/journal" ] && { echo "unexpected journal lines on an idle host:" >&2; cat "$OUT/idle/journal" >&2; }

# 2. Latency at INTERVAL.
run_eventd latency "$INTERVAL"
: >"$OUT/made"
for i in $(seq "$SAMPLES"); do
  sleep "$(/usr/bin/python3 -c "import random; print(random.uniform(0, $INTERVAL))")"
  kv edit physical_drive $((i % 32)) locating start
  date +%s.%N >>"$OUT/made"
  id=$("$K" list event --format json --daemon-port "$PORT" 2>/dev/null |
    /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["Result"][-1]["Id"])')
  echo "$id" >>"$OUT/ids"
done
for _ in $(seq $((INTERVAL * 20 + 40))); do
  told=0
  [ -f "$OUT/latency/stamps" ] && told=$(grep -c ' event ' "$OUT/latency/stamps" || true)
  [ "$told" -ge "$SAMPLES" ] && break
  sleep 0.1
done
/usr/bin/python3 - "$OUT/made" "$OUT/ids" "$OUT/latency/stamps" "$INTERVAL" <<'PY'
import sys
made = [float(l) for l in open(sys.argv[1])]
ids = [l.strip() for l in open(sys.argv[2])]
hooks = {}
for line in open(sys.argv[3]):
    t, cls, eid = (line.split() + [""])[:3]
    if cls == "event":
        hooks.setdefault(eid, float(t))
lat = [hooks[i] - m for i, m in zip(ids, made) if i in hooks]
missing = [i for i in ids if i not in hooks]
print(f"event-to-hook latency at interval {sys.argv[4]} s, {len(lat)} events: "
      f"max {max(lat):.2f} s, mean {sum(lat) / len(lat):.2f} s (goal <= {int(sys.argv[4]) + 1})")
if missing:
    print(f"  events never told: {missing}")
PY
