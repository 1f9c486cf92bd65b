#!/usr/bin/env bash
# Builds the two Debian packages, kavroctl_<version>_amd64.deb and
# kavro-sim_<version>_amd64.deb, from a release build.
#   scripts/package.sh [OUT_DIR]     (default: <build dir>/packages)
# KAVRO_BUILD_DIR picks the build directory (default: build). Needs dpkg-dev
# (dpkg-shlibdeps computes the run-time dependencies).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${KAVRO_BUILD_DIR:-build}")
out_dir=$(realpath -m "${1:-$build_dir/packages}")

command -v dpkg-shlibdeps >/dev/null || {
  echo "package.sh: dpkg-shlibdeps not found; apt-get install dpkg-dev" >&2
  exit 1
}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target kavroctl kavro_server man_pages completion_scripts
mkdir -p "$out_dir"
(cd "$build_dir" && cpack -G DEB -B "$out_dir" >/dev/null)
rm -rf "$out_dir/_CPack_Packages"
ls "$out_dir"/kavroctl_*.deb "$out_dir"/kavro-sim_*.deb
