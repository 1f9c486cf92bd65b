#!/usr/bin/env bash
# libFuzzer targets of tests/fuzz, built with clang into build-fuzz.
#   scripts/fuzz.sh [SECONDS]   runs every target in turn for SECONDS each
#                               (default 60), adding what it finds to a
#                               working corpus in build-fuzz/corpus/<target>
#   scripts/fuzz.sh --replay    runs every target once over its seed corpus
#                               (tests/fuzz/corpus/<target>): a regression run
# A crash stops the script; libFuzzer leaves the input as crash-* in the
# working directory. New seeds worth keeping go to tests/fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVRO_FUZZ=ON -DKAVRO_STATIC_GRPC=ON >/dev/null
ninja -C "$build" fuzz_targets

targets=("${KAVRO_FUZZ_TARGETS[@]:-}")
[ -n "${targets[0]}" ] || targets=(fuzz_id_lists fuzz_json_table fuzz_md_text fuzz_metadata_header fuzz_host_texts
  fuzz_command_line fuzz_sim_readers)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# No daemon, no host files: every host path resolves under an empty tree.
KAVRO_HOST_ROOT="$(mktemp -d)"
export KAVRO_HOST_ROOT
trap 'rm -rf "$KAVRO_HOST_ROOT"' EXIT

for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/$t"
  if [ "${1:-}" = "--replay" ]; then
    "$build/$t" -runs=0 "$seeds"
  else
    work="$build/corpus/$t"
    mkdir -p "$work"
    log="$build/$t.log"
    echo "== $t"
    if ! "$build/$t" -max_total_time="${1:-60}" -max_len=8192 -print_final_stats=1 \
      "$work" "$seeds" >"$log" 2>&1; then
      tail -n 60 "$log"
      exit 1
    fi
    grep -E '^(#[0-9]+ +DONE|stat::(number_of_executed_units|average_exec_per_sec))' "$log"
  fi
done
