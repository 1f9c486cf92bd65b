#!/usr/bin/env bash
# Installs, builds, starts the simulator on loopback and runs a short session
# of kavroctl against it: physical drives, a RAID5 drive group, a virtual
# drive, a failed member and its rebuild. The simulator's state directory is
# laid out as a host tree and serves as KAVRO_HOST_ROOT, so the real /etc,
# /opt and /dev are never touched. The simulator is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

STATE=$PWD/.demo/state
PORT=${KAVRO_DEMO_PORT:-50056}
export KAVRO_HOST_ROOT=$STATE
export PATH=$PWD/build:$PATH
bash scripts/sim.sh stop "$STATE"
rm -rf "$STATE"
# Progress runs 20 times faster than real time so the rebuild finishes during the demo.
KAVRO_SIM_ARGS="--time-scale 20" bash scripts/sim.sh start "$STATE" "$PORT"
trap 'bash scripts/sim.sh stop "$STATE"' EXIT

step() {
  printf '\n$ %s\n' "$*"
  "$@" --daemon-port "$PORT" || echo "(exit status $?)"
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
KAVRO_SIM_ARGS="--time-scale 20" bash scripts/sim.sh start "$STATE" "$PORT"
step kavroctl list physical_drive
step kavroctl list drive_group
step kavroctl list virtual_drive

printf '\nThe simulator is stopped again. To try more yourself:\n'
printf '  build/kavro_server --port %s --state-dir /tmp/kavro-state &\n' "$PORT"
printf '  export KAVRO_HOST_ROOT=/tmp/kavro-state\n'
printf '  build/kavroctl create physical_drive /dev/nvme0-3 && build/kavroctl list pd\n'
