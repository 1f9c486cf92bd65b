#!/usr/bin/env bash
# Configures build/ and builds the given ninja targets (all of them when none
# are given). Every caller (scripts/demo.sh, scripts/test.sh, .ci/run) uses
# the same configuration, Release with warnings as errors, so whichever runs
# second only builds what the first did not, and the ccache entries of one
# clone serve the others.
#   scripts/build.sh [TARGET...]     e.g. scripts/build.sh kavroctl kavro_server
set -euo pipefail
cd "$(dirname "$0")/.."
opts=(-DCMAKE_BUILD_TYPE=Release -DKAVRO_WERROR=ON)
# Configuring costs seconds; skip it when build/ already has this
# configuration (ninja re-runs CMake itself when a CMakeLists.txt changes).
cache=build/CMakeCache.txt
if [ ! -f build/build.ninja ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" ||
  ! grep -qx 'KAVRO_WERROR:BOOL=ON' "$cache"; then
  cmake -S . -B build -G Ninja "${opts[@]}" >/dev/null
fi
# KAVRO_JOBS caps the parallel jobs (default: ninja's own, from the cores).
ninja -C build ${KAVRO_JOBS:+-j "$KAVRO_JOBS"} "$@"
