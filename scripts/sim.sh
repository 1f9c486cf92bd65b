#!/usr/bin/env bash
# Starts or stops a simulator in the background, keeping its PID in a file.
#   scripts/sim.sh start STATE_DIR PORT   (prints nothing; PID in STATE_DIR/kavro_server.pid)
#   scripts/sim.sh stop STATE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
action=$1 state=$2
pidfile="$state/kavro_server.pid"
case "$action" in
  start)
    port=$3
    mkdir -p "$state"
    read -ra extra <<<"${KAVRO_SIM_ARGS:-}"
    ./build/kavro_server --port "$port" --state-dir "$state" "${extra[@]}" >"$state/server.log" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then exit 0; fi
      kill -0 "$(cat "$pidfile")" 2>/dev/null || { cat "$state/server.log" >&2; exit 1; }
      sleep 0.05
    done
    echo "kavro_server did not start listening on port $port" >&2
    exit 1
    ;;
  stop)
    [ -f "$pidfile" ] || exit 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    rm -f "$pidfile"
    ;;
  *) echo "usage: $0 start STATE_DIR PORT | stop STATE_DIR" >&2; exit 2 ;;
esac
