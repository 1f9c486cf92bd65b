#!/usr/bin/env bash
# Start-up cost of kavroctl, as ratios to floors measured in the same run:
# /bin/true (process creation) and `lsblk --json` (a small native tool).
# Usage: bench/startup.sh [RUNS]   (needs hyperfine and a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-200}
OUT=$(mktemp -d)
trap 'bash scripts/sim.sh stop "$OUT/state"; rm -rf "$OUT"' EXIT
export KAVRO_HOST_ROOT=$OUT/host
mkdir -p "$KAVRO_HOST_ROOT"
K=$PWD/build/kavroctl

if pgrep -x kavro_server >/dev/null; then
  echo "note: a kavro_server process runs; the no-daemon case then includes a connect attempt" >&2
fi
# Without a daemon process first: the check must fail without connecting.
hyperfine -N -i -w 10 -r "$RUNS" --export-json "$OUT/a.json" \
  -n true /bin/true \
  -n lsblk 'lsblk --json' \
  -n complete "$K __complete list ''" \
  -n no-daemon "$K list nvme_drive" >/dev/null 2>&1 || true

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
bash scripts/sim.sh start "$OUT/state" "$PORT"
hyperfine -N -i -w 10 -r "$RUNS" --export-json "$OUT/b.json" \
  -n true /bin/true \
  -n version "$K version --daemon-port $PORT" >/dev/null 2>&1

/usr/bin/python3 - "$OUT/a.json" "$OUT/b.json" <<'PY'
import json, sys
rows = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        rows.setdefault(r["command"], []).append(r["mean"])
mean = {k: sum(v) / len(v) for k, v in rows.items()}
floor_true, floor_lsblk = mean["true"], mean["lsblk"]
print(f"{'case':<12}{'mean ms':>10}{'x /bin/true':>14}{'x lsblk':>10}")
for name in ["true", "lsblk", "complete", "no-daemon", "version"]:
    m = mean[name]
    print(f"{name:<12}{m * 1000:>10.2f}{m / floor_true:>14.1f}{m / floor_lsblk:>10.2f}")
PY
