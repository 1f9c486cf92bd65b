#!/usr/bin/env bash
# Renders the diagrams in docs/ (Graphviz .dot sources) to the SVGs committed
# beside them. Needs the graphviz package.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v dot >/dev/null || { echo "docs.sh: 'dot' not found; apt-get install graphviz" >&2; exit 1; }
for src in docs/*.dot; do
  dot -Tsvg "$src" -o "${src%.dot}.svg"
  echo "${src%.dot}.svg"
done
