#!/usr/bin/env bash
# Builds the Cockpit page (cockpit/) into a directory, the content of
# /usr/share/cockpit/kavro/: manifest.json, index.html and the bundle.
#   scripts/cockpit.sh build OUT_DIR    npm ci when needed, then esbuild
#   scripts/cockpit.sh deps             npm ci when needed (for lint and tests)
# The packages come from the npm registry at the versions package-lock.json
# names; `npm ci` runs again only when the lock file changed since the last.
set -euo pipefail
cd "$(dirname "$0")/../cockpit"
command -v npm >/dev/null || {
  echo "cockpit.sh: npm not found; scripts/setup.sh test installs it" >&2
  exit 1
}

deps() {
  # The lock file's hash, kept beside the tree npm ci made from it.
  local stamp=node_modules/.kavro-lock.sha256
  if ! sha256sum --check --status "$stamp" 2>/dev/null; then
    npm ci --no-audit --no-fund >&2
    sha256sum package-lock.json >"$stamp"
  fi
}

case "${1:-}" in
  deps) deps ;;
  build)
    [ $# -eq 2 ] || { echo "usage: $0 build OUT_DIR" >&2; exit 2; }
    deps
    node build.mjs "$2"
    ;;
  *) echo "usage: $0 build OUT_DIR | deps" >&2; exit 2 ;;
esac
