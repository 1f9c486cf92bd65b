#!/usr/bin/env bash
# Runs the tests on programs built with clang, ASan and UBSan. Every sanitizer
# report (from any process the tests start: kavroctl, kavro_server, the unit
# tests) goes to a log file, also from processes whose output the tests
# discard; the check fails when a test fails or any report was written.
# clang, because GCC's UBSan runtime writes its reports to standard error
# whatever log_path says.
#   scripts/check-sanitizers.sh [CTEST_ARGS...]
#       first the One Definition Rule link of scripts/check-odr.sh (build-lto),
#       then everything built into build-san and both suites run through
#       ctest (extra arguments go to ctest, e.g. -L unit); not part of CI: the
#       cold builds and the instrumented suites take the better part of an
#       hour on two cores
#   scripts/check-sanitizers.sh --ci
#       CI's step, after scripts/fuzz.sh: reuses build-fuzz, where the fuzz
#       targets already had the client's libraries built with both
#       sanitizers, adds the unit tests, kavroctl and kavro_server, and runs
#       the unit tests and the end-to-end files that drive the parsers of
#       outside input (command lines, daemon replies, host files, metadata
#       copies, catalogues) and the file writers (configuration, drop-ins,
#       MD configuration, log)
# KAVRO_JOBS bounds the build's and the tests' parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KAVRO_JOBS:-$(nproc)}"
ci_e2e=(test_argument_errors test_input_limits test_untrusted_replies test_config test_event
  test_md_dg_vd test_mount_dependency test_restore_config test_restore_roundtrip
  test_version_and_log)

if [ "${1:-}" = "--ci" ]; then
  build="build-fuzz"
  # Configured as scripts/fuzz.sh does, unless it already has been.
  [ -f "$build/build.ninja" ] ||
    CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON \
      >/dev/null
  ninja -C "$build" -j "$jobs" kavro_unit_tests kavroctl kavro_server md_conf_tool
else
  bash scripts/check-odr.sh
  build="build-san"
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=ON \
    >/dev/null
  ninja -C "$build" -j "$jobs"
fi

logs="$PWD/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$logs/asan:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$logs/ubsan:halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"

status=0
if [ "${1:-}" = "--ci" ]; then
  # One process per unit test, as scripts/test.sh runs them: some count the
  # process's threads, which those of an earlier test can still change.
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L unit || status=$?
  pattern="^e2e\.($(IFS='|'; echo "${ci_e2e[*]}"))\$"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$pattern" || status=$?
else
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
fi
if compgen -G "$logs/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  for f in "$logs"/*; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"
