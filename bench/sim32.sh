# shellcheck shell=bash
# Sourced by the benchmarks: the system they measure against, a simulator
# with 32 drives, all of them PDs, a RAID5 over PD0-15 and a RAID10 over
# PD16-31, with time standing still, on a port it chose itself.
#   start_sim32 [kavro_server option...]
# Needs BUILD (the build directory) and OUT (a private scratch directory);
# sets SIM_PID, PORT, STATE and KAVRO_HOST_ROOT, and kv runs kavroctl
# against it quietly.

kv() { "$BUILD/kavroctl" "$@" --daemon-port "$PORT" >/dev/null 2>&1; }

start_sim32() {
  STATE=$OUT/state
  mkdir -p "$STATE"
  "$BUILD/kavro_server" --port 0 --state-dir "$STATE" --drives 32 --time-scale 0 "$@" \
    >"$OUT/server.log" 2>&1 &
  SIM_PID=$!
  PORT=
  for _ in $(seq 200); do
    PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$OUT/server.log")
    [ -n "$PORT" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || { cat "$OUT/server.log" >&2; exit 1; }
    sleep 0.05
  done
  [ -n "$PORT" ] || { echo "kavro_server did not start" >&2; exit 1; }
  export KAVRO_HOST_ROOT=$STATE
  local drives=() i
  for i in $(seq 0 31); do drives+=("/dev/nvme${i}n1"); done
  kv create physical_drive "${drives[@]}"
  kv create drive_group -f RAID5 0-15
  kv create drive_group -f RAID10 16-31
}
