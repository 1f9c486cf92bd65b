#!/usr/bin/env bash
# Builds the Debian packages, kavroctl_<version>-1_amd64.deb and
# kavro-sim_<version>-1_amd64.deb from a release build, and the Cockpit page
# cockpit-kavro_<version>-1_all.deb (scripts/cockpit.sh: npm and node).
#   scripts/package.sh [OUT_DIR]     (default: <build dir>/packages)
# KAVRO_BUILD_DIR picks the build directory (default: build). Needs dpkg-dev
# (dpkg-shlibdeps computes the run-time dependencies). KAVRO_PACKAGE_PREBUILT=1
# packs what the build directory holds without building: the tests use it, so
# that packing never relinks a binary other tests are running. KAVRO_JOBS caps
# the parallel build jobs, as for scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${KAVRO_BUILD_DIR:-build}")
out_dir=$(realpath -m "${1:-$build_dir/packages}")

command -v dpkg-shlibdeps >/dev/null || {
  echo "package.sh: dpkg-shlibdeps not found; apt-get install dpkg-dev" >&2
  exit 1
}
if [ "${KAVRO_PACKAGE_PREBUILT:-}" != 1 ]; then
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    # The configuration of scripts/build.sh, so that build/ serves both.
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_WERROR=ON
  fi
  # Every target whose output the packages hold (cmake/install.cmake,
  # cmake/monitoring.cmake, cmake/eventd.cmake); installing skips building
  # (see there).
  cmake --build "$build_dir" ${KAVRO_JOBS:+-j "$KAVRO_JOBS"} --target kavroctl kavro_server \
    kavro-metrics check_kavro kavro-eventd man_pages eventd_man_page completion_scripts
fi
mkdir -p "$out_dir"
(cd "$build_dir" && cpack -G DEB -B "$out_dir" >/dev/null)
rm -rf "$out_dir/_CPack_Packages"
bash scripts/cockpit.sh deb "$(ls "$out_dir"/kavroctl_*_amd64.deb)" "$out_dir"
ls "$out_dir"/kavroctl_*.deb "$out_dir"/kavro-sim_*.deb "$out_dir"/cockpit-kavro_*.deb
