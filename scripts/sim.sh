#!/usr/bin/env bash
# Starts or stops a simulator in the background, keeping its PID in a file.
#   scripts/sim.sh start STATE_DIR [PORT]   PORT 0 (the default) lets the kernel
#                                           pick a free one
#   scripts/sim.sh stop STATE_DIR
# start prints the port the simulator listens on and keeps it in
# STATE_DIR/kavro_server.port; its PID is in STATE_DIR/kavro_server.pid and its
# output in STATE_DIR/server.log. It succeeds only once the process it started
# has named its port on its own "listening on" line: something else answering
# on the port (another simulator, or on a storage host the real daemon) is
# never taken for it. The simulator is the one in KAVRO_BUILD_DIR (default
# build; a relative path is taken from the checkout's top).
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-} state=${2:-}
[ -n "$state" ] || { echo "usage: $0 start STATE_DIR [PORT] | stop STATE_DIR" >&2; exit 2; }
pidfile="$state/kavro_server.pid"
portfile="$state/kavro_server.port"
log="$state/server.log"
case "$action" in
  start)
    port=${3:-0}
    mkdir -p "$state"
    rm -f "$portfile"
    read -ra extra <<<"${KAVRO_SIM_ARGS:-}"
    "${KAVRO_BUILD_DIR:-build}/kavro_server" --port "$port" --state-dir "$state" "${extra[@]}" \
      >"$log" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    # Up to 30 s: a loaded machine can be slow to start a process.
    for _ in $(seq 600); do
      line=$(grep -m1 '^kavro_server: listening on 127\.0\.0\.1:[0-9]*,' "$log" || true)
      if [ -n "$line" ]; then
        bound=${line#kavro_server: listening on 127.0.0.1:}
        bound=${bound%%,*}
        if [ "$port" != 0 ] && [ "$bound" != "$port" ]; then
          kill "$pid" 2>/dev/null || true
          rm -f "$pidfile"
          echo "sim.sh: kavro_server listens on port $bound, not on $port as asked" >&2
          exit 1
        fi
        echo "$bound" >"$portfile"
        echo "$bound"
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        rm -f "$pidfile"
        echo "sim.sh: kavro_server exited before listening (port $port); its output:" >&2
        sed 's/^/  /' "$log" >&2
        exit 1
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    rm -f "$pidfile"
    echo "sim.sh: kavro_server did not report listening within 30 s (port $port); stopped it" >&2
    exit 1
    ;;
  stop)
    rm -f "$portfile"
    [ -f "$pidfile" ] || exit 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    rm -f "$pidfile"
    ;;
  *) echo "usage: $0 start STATE_DIR [PORT] | stop STATE_DIR" >&2; exit 2 ;;
esac
