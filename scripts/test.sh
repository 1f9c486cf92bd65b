#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything in build/
# (scripts/build.sh: the configuration scripts/demo.sh and CI use too, so what
# the demo built is reused), then runs every test through ctest: the unit
# tests and the end-to-end suite (one entry per tests/e2e file, pytest against
# the binaries in build/).
# Extra arguments go to ctest, e.g. `scripts/test.sh -L e2e` or `-R pd_create`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
