#!/usr/bin/env bash
# Builds every program with GCC's link-time optimisation into build-lto, where
# a One Definition Rule violation or a type mismatch between units fails the
# link (-Werror=odr -Werror=lto-type-mismatch): one type defined two ways,
# or objects compiled against an older version of a header linked with newer
# ones. Unoptimised (-O0): the check is in the link's type merging, so the
# optimiser would only cost time. Nothing is run.
# KAVRO_JOBS bounds the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-lto"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O0 \
  -DKAVRO_ODR_CHECK=ON >/dev/null
ninja -C "$build" ${KAVRO_JOBS:+-j "$KAVRO_JOBS"}
echo "no One Definition Rule violation in $build"
