#!/usr/bin/env bash
# Installs, builds, starts the simulator on loopback and runs a short session
# of kavroctl against it. Everything lives under .demo/ (a host tree through
# KAVRO_HOST_ROOT), so the real /etc, /opt and /dev are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

DEMO=$PWD/.demo
PORT=${KAVRO_DEMO_PORT:-50056}
export KAVRO_HOST_ROOT=$DEMO/host
export PATH=$PWD/build:$PATH
mkdir -p "$KAVRO_HOST_ROOT"
bash scripts/sim.sh stop "$DEMO/state"
rm -rf "$DEMO/state"
bash scripts/sim.sh start "$DEMO/state" "$PORT"
trap 'bash scripts/sim.sh stop "$DEMO/state"' EXIT

step() { printf '\n$ %s\n' "$*"; "$@" || echo "(exit status $?)"; }
step kavroctl version --daemon-port "$PORT"
step kavroctl list --daemon-port "$PORT"
step kavroctl list nvme_drive --daemon-port "$PORT"
step kavroctl list nvme_drive --daemon-port "$PORT" --format json
step kavroctl __complete list ""
printf '\nThe simulator is stopped again. Try it yourself:\n'
printf '  build/kavro_server --port %s --state-dir /tmp/kavro-state &\n' "$PORT"
printf '  KAVRO_HOST_ROOT=/tmp/kavro-host build/kavroctl list nvme_drive\n'
