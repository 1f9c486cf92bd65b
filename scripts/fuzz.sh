#!/usr/bin/env bash
# libFuzzer targets of tests/fuzz, built with clang into build-fuzz (only the
# targets and the libraries they link; see tests/fuzz/README.md).
#   scripts/fuzz.sh --replay    runs every target once over each input of its
#                               seed corpus (tests/fuzz/corpus/<target>): a
#                               regression run of seconds, part of CI
#   scripts/fuzz.sh [SECONDS]   fuzzes every target in turn for SECONDS each
#                               (default 60), keeping what it finds in a working
#                               corpus, build-fuzz/corpus/<target>, and prints
#                               one line per target: executions, executions per
#                               second, coverage (cov, ft)
# KAVRO_FUZZ_TARGETS="fuzz_fstab fuzz_md_text" picks targets, KAVRO_JOBS
# bounds the build's parallel jobs, KAVRO_WERROR=ON makes warnings fail it. A
# crash stops the script; the input is left as
# build-fuzz/artifacts/<target>-crash-*. Inputs worth keeping (a fixed
# crash above all) go to tests/fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-fuzz"
mode="${1:-60}"
case "$mode" in
  --replay) ;;
  *[!0-9]* | "") echo "usage: $0 [SECONDS|--replay]" >&2; exit 2 ;;
esac

opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON)
[ -z "${KAVRO_WERROR:-}" ] || opts+=(-DKAVRO_WERROR="$KAVRO_WERROR")
CXX=clang++ cmake -S . -B "$build" -G Ninja "${opts[@]}" >/dev/null
ninja -C "$build" ${KAVRO_JOBS:+-j "$KAVRO_JOBS"} fuzz_targets

if [ -n "${KAVRO_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$KAVRO_FUZZ_TARGETS"
else
  targets=()
  for f in tests/fuzz/fuzz_*.cc; do targets+=("$(basename "$f" .cc)"); done
fi
export ASAN_OPTIONS="halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"
# No daemon, no host files: every host path resolves under an empty tree
# (targets that read host files make their own).
KAVRO_HOST_ROOT="$(mktemp -d)"
export KAVRO_HOST_ROOT
trap 'rm -rf "$KAVRO_HOST_ROOT"' EXIT
mkdir -p "$build/artifacts" "$build/logs"

for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/$t"
  log="$build/logs/$t.log"
  if [ "$mode" = "--replay" ]; then
    inputs=("$seeds"/*)
    if ! "$build/$t" -artifact_prefix="$build/artifacts/$t-" "${inputs[@]}" >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "$t: FAILED on its seeds (log: $log)" >&2
      exit 1
    fi
    echo "$t: ${#inputs[@]} seeds ok"
  else
    work="$build/corpus/$t"
    mkdir -p "$work"
    if ! "$build/$t" -max_total_time="$mode" -max_len=4096 -timeout=10 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" \
      >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "$t: FAILED (log: $log)" >&2
      exit 1
    fi
    awk -v t="$t" '
      $2 == "DONE" { for (i = 3; i < NF; i++) if ($i == "cov:" || $i == "ft:") v[$i] = $(i + 1) }
      /^stat::number_of_executed_units:/ { runs = $2 }
      /^stat::average_exec_per_sec:/ { rate = $2 }
      END { printf "%-22s runs %10d  exec/s %6d  cov %5d  ft %6d\n", t, runs, rate, v["cov:"], v["ft:"] }
    ' "$log"
  fi
done
