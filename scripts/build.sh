#!/usr/bin/env bash
# Configures and builds everything into build/ (Release unless BUILD_TYPE says
# otherwise). KAVRO_WERROR=ON makes warnings fail the build, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
opts=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}")
# Only when asked, so that build/ keeps whatever it was configured with.
[ -z "${KAVRO_WERROR:-}" ] || opts+=(-DKAVRO_WERROR="$KAVRO_WERROR")
cmake -S . -B build -G Ninja "${opts[@]}" >/dev/null
ninja -C build
