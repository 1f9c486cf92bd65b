#!/usr/bin/env bash
# What each start-up lever of cmake/startup.cmake (and the static gRPC link)
# is worth: builds kavroctl once with all of them and once with each turned
# off, then counts the instructions of three commands with callgrind (the same
# count on a busy machine as on an idle one) and times them with hyperfine as
# ratios to `lsblk --json` in the same run.
# Usage: bench/levers.sh [RUNS]   (needs valgrind and hyperfine; builds into
#        build-lever-<name>, sharing ccache with the main build)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-100}
OUT=$(mktemp -d)
SIM_PID=
stop_sim() {
  [ -n "$SIM_PID" ] || return 0
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=
}
trap 'stop_sim; rm -rf "$OUT"' EXIT

variants=(all KAVRO_STATIC_FMT KAVRO_STATIC_LIBSTDCXX KAVRO_LAZY_DESCRIPTORS KAVRO_NO_PIE
  KAVRO_LAZY_EVENT_ENGINE KAVRO_STATIC_GLIBC
  KAVRO_STATIC_GRPC)
for v in "${variants[@]}"; do
  opts=(-DCMAKE_BUILD_TYPE=Release)
  [ "$v" = all ] || opts+=("-D$v=OFF")
  cmake -S . -B "build-lever-$v" -G Ninja "${opts[@]}" >/dev/null
  ninja -C "build-lever-$v" kavroctl kavro_server >/dev/null
done

# One simulator (from the full build) with a few PDs for the daemon commands.
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export KAVRO_HOST_ROOT=$OUT/state
mkdir -p "$KAVRO_HOST_ROOT"
build-lever-all/kavro_server --port "$PORT" --state-dir "$KAVRO_HOST_ROOT" --drives 8 \
  --time-scale 0 >"$OUT/server.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  sleep 0.05
done
build-lever-all/kavroctl create physical_drive /dev/nvme0n1 /dev/nvme1n1 /dev/nvme2n1 \
  --daemon-port "$PORT" >/dev/null 2>&1
build-lever-all/kavroctl create drive_group RAID1 0-1 --daemon-port "$PORT" >/dev/null 2>&1

cases=("__complete list ''" "list physical_drive --daemon-port $PORT"
  "list drive_group --format json --daemon-port $PORT")
printf '%-24s %-36s %12s %8s\n' "turned off" "command" "instructions" "x lsblk"
for v in "${variants[@]}"; do
  K=build-lever-$v/kavroctl
  args=(-n lsblk 'lsblk --json')
  for c in "${cases[@]}"; do args+=(-n "$c" "$K $c"); done
  hyperfine -N -i -w 5 -r "$RUNS" --export-json "$OUT/$v.json" "${args[@]}" >/dev/null 2>&1
  for c in "${cases[@]}"; do
    eval "set -- $c"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$K" "$@" >/dev/null 2>"$OUT/cg"
    ir=$(grep -o 'Collected : [0-9]*' "$OUT/cg" | grep -o '[0-9]*$')
    ratio=$(/usr/bin/python3 - "$OUT/$v.json" "$c" <<'PY'
import json, statistics, sys
res = {r["command"]: statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"]}
print(f"{res[sys.argv[2]] / res['lsblk']:.2f}")
PY
)
    printf '%-24s %-36s %12s %8s\n' "${v/all/(none)}" "${c%% --daemon-port*}" "$ir" "$ratio"
  done
done
