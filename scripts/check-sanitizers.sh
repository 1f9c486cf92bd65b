#!/usr/bin/env bash
# Builds everything with clang, ASan and UBSan into build-san and runs the unit
# and end-to-end suites on it. Every sanitizer report (from any process the
# tests start: kavroctl, kavro_server, the unit tests) goes to a log file, also
# from processes whose output the tests discard; the check fails when a test
# fails or any report was written. clang, because GCC's UBSan runtime writes
# its reports to standard error whatever log_path says.
# Extra arguments go to ctest, e.g. `scripts/check-sanitizers.sh -L unit`;
# KAVRO_JOBS bounds the build's parallel jobs. Not part of CI: the build and
# the instrumented suites take a long while.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-san"
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=ON \
  >/dev/null
ninja -C "$build" ${KAVRO_JOBS:+-j "$KAVRO_JOBS"}

logs="$PWD/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$logs/asan:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$logs/ubsan:halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"

status=0
ctest --test-dir "$build" --output-on-failure -j "${KAVRO_JOBS:-$(nproc)}" "$@" || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  for f in "$logs"/*; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"
