#!/usr/bin/env bash
# Installs, builds, starts the simulator on loopback and runs a short session
# of kavroctl against it: physical drives, a RAID5 drive group, a virtual
# drive, a failed member and its rebuild, and a configuration restored from
# the drives. The simulator's state directory is laid out as a host tree and
# serves as KAVRO_HOST_ROOT, so the real /etc, /opt and /dev are never
# touched. The simulator is stopped at the end.
#
# The simulator listens on a free port the kernel picks (KAVRO_DEMO_PORT
# forces one), and every command names that port with --daemon-port: the
# default port, 50056, belongs to the real daemon on a storage host, or to
# someone else's simulator on a shared machine, and the demo must never talk
# to either. Any step that fails stops the demo with a non-zero exit status.
#
# KAVRO_DEMO_SKIP_BUILD=1 runs on the binaries KAVRO_BUILD_DIR (default build)
# already holds, without installing or building: the tests use it, so that
# the demo never relinks a binary other tests are running. KAVRO_DEMO_STATE
# moves the state directory (default .demo/state).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KAVRO_DEMO_SKIP_BUILD:-}" != 1 ]; then
  bash scripts/setup.sh
  # Only what the demo runs; scripts/test.sh builds the rest in the same build/.
  bash scripts/build.sh kavroctl kavro_server
fi

build_dir=$(realpath "${KAVRO_BUILD_DIR:-build}")
STATE=$(realpath -m "${KAVRO_DEMO_STATE:-.demo/state}")
ASKED_PORT=${KAVRO_DEMO_PORT:-0}
export KAVRO_HOST_ROOT=$STATE KAVRO_BUILD_DIR=$build_dir
export PATH=$build_dir:$PATH
bash scripts/sim.sh stop "$STATE"
rm -rf "$STATE"

start_sim() {
  # Progress runs 20 times faster than real time so the rebuild finishes during the demo.
  PORT=$(KAVRO_SIM_ARGS="--time-scale 20" bash scripts/sim.sh start "$STATE" "$ASKED_PORT") || {
    echo "demo.sh: the simulator did not start (see above); stopping" >&2
    exit 1
  }
  printf '\n# The simulator listens on 127.0.0.1:%s (log: %s)\n' "$PORT" "$STATE/server.log"
}
start_sim
trap 'bash scripts/sim.sh stop "$STATE"' EXIT

step() {
  printf '\n$ %s --daemon-port %s\n' "$*" "$PORT"
  local status=0
  "$@" --daemon-port "$PORT" || status=$?
  if [ "$status" != 0 ]; then
    printf '\ndemo.sh: "%s" failed with exit status %s; stopping the demo\n' "$*" "$status" >&2
    exit 1
  fi
}
step kavroctl version
step kavroctl list nvme_drive
step kavroctl create physical_drive /dev/nvme0-3
step kavroctl create drive_group RAID5 0-2 --quiet
step kavroctl create virtual_drive 0 100GB
step kavroctl list physical_drive
step kavroctl list drive_group
step kavroctl list virtual_drive --format json
step kavroctl edit physical_drive 1 marker offline
step kavroctl list drive_group
step kavroctl edit physical_drive 1 marker online
step kavroctl list physical_drive --dg-id 0
sleep 3
step kavroctl list physical_drive --dg-id 0
step kavroctl describe drive_group 0

# Disaster recovery: the daemon's configuration file is lost while the
# daemon is down; restore config rebuilds it from the metadata copies the
# daemon keeps on every drive, and the restarted daemon has everything back.
printf '\n# Disaster recovery: lose the configuration file, restore it from the drives\n'
bash scripts/sim.sh stop "$STATE"
printf '\n$ rm %s\n' "$STATE/etc/kavro/kavro.conf"
rm -f "$STATE/etc/kavro/kavro.conf"
step kavroctl restore config --auto
start_sim
step kavroctl list physical_drive
step kavroctl list drive_group
step kavroctl list virtual_drive

printf '\nThe demo passed; the simulator is stopped again. To try more yourself\n'
printf '(README.md, "Building and running by hand"):\n'
cat <<'EOF'
  STATE=$(mktemp -d)
  build/kavro_server --port 0 --state-dir "$STATE" 2>"$STATE/server.log" &
  grep -m1 "listening on" "$STATE/server.log"    # names the port it chose
  export KAVRO_HOST_ROOT="$STATE"
EOF
printf '  build/kavroctl create physical_drive /dev/nvme0-3 --daemon-port PORT\n'
