#!/usr/bin/env bash
# kavroctl.exe and kavro_server.exe for 64-bit Windows, cross-built with
# mingw-w64 and tested under Wine:
#   scripts/windows.sh [all]   deps, build, test, package (the default)
#   scripts/windows.sh deps    the dependency stack only, into its cache
#   scripts/windows.sh build   deps, then both programs and the unit tests into build-windows/
#   scripts/windows.sh test    build, then the unit and end-to-end tests under Wine
#                              (extra arguments go to ctest: -L unit, -R pd_create)
#   scripts/windows.sh package build, then kavroctl-<version>-windows-x86_64.zip
#   scripts/windows.sh host-tests  only the Windows host layer's unit tests, without gRPC
#   scripts/windows.sh tidy    build, then clang-tidy over the Windows-only units
#                              (scripts/lint.sh --tidy-windows; units may be named)
#
# The dependencies (gRPC and what it needs, fmt, spdlog, yaml-cpp, JSON,
# GoogleTest) are Debian's own source packages, fetched with apt-get source
# through a private deb-src list derived from the machine's apt sources (the
# same archives and keys; apt checks the signatures), cross-built once as
# static libraries into ~/.cache/kavro-mingw/<key>. The key covers the source
# versions, the recipes (scripts/windows-deps.sh), the toolchain file and the
# compiler, so a new version or patch builds a new stack beside the old one.
# KAVRO_JOBS caps the parallel jobs (default: the CPUs this process may use);
# heavy work runs at low priority, on the CPUs KAVRO_CPUS names (a taskset
# list such as 2-7) when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${KAVRO_JOBS:-$(nproc)}
CPUS=${KAVRO_CPUS:-}
TOOLCHAIN=$ROOT/cmake/mingw-toolchain.cmake
BUILD=${KAVRO_WINDOWS_BUILD_DIR:-$ROOT/build-windows}
CACHE_ROOT=${KAVRO_MINGW_CACHE:-$HOME/.cache/kavro-mingw}
export TOOLCHAIN JOBS
# shellcheck source=scripts/windows-deps.sh
source "$ROOT/scripts/windows-deps.sh"

heavy() {
  if [ -n "$CPUS" ]; then
    taskset -c "$CPUS" nice "$@"
  else
    nice "$@"
  fi
}

# What to undo when the script ends, however it ends.
CLEANUP=()
cleanup() {
  local c
  for c in "${CLEANUP[@]}"; do eval "$c"; done
}
trap cleanup EXIT

ensure_packages() { bash "$ROOT/scripts/setup.sh" windows; }

# The machine's own deb entries, turned into deb-src entries in a private
# directory: the same URIs, suites, components and keys; no host is written
# into the project.
derive_source_list() {
  local out=$1
  mkdir -p "$out/sources.list.d" "$out/lists/partial" "$out/cache/archives/partial"
  # apt downloads as its own user where there is one.
  chmod 755 "$out"
  ! id _apt >/dev/null 2>&1 || chown _apt "$out/lists/partial" "$out/cache/archives/partial"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        deb = 0; enabled = 1; body = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) deb = 1; continue }
          if (line ~ /^Enabled:[ \t]*no/) enabled = 0
          body = body line "\n"
        }
        if (deb && enabled) printf "Types: deb-src\n%s\n", body
      }' "$f" >"$out/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$out/sources.list.d/$(basename "$f").list"
  done
}

APT_DIR=""
apt_private() {
  apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d" \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
    -o Debug::NoLocking=1 "$@"
}

# The source versions of the given packages, one "name_version" line each.
source_versions() {
  local p
  for p in "$@"; do
    apt_private source --print-uris "$p" 2>/dev/null | sed -n "s/.* \(${p}_[^ ]*\)\.dsc .*/\1/p" |
      head -n1 | grep . || { echo "windows.sh: no source package $p" >&2; return 1; }
  done
}

# The whole stack.
deps() { deps_of "${WIN_DEPS[@]}"; }

# A stack of the given source packages (in build order), built once;
# PREFIX and KAVRO_MINGW_PREFIX name it afterwards.
deps_of() {
  ensure_packages
  APT_DIR=$(mktemp -d)
  CLEANUP+=("rm -rf '$APT_DIR'")
  derive_source_list "$APT_DIR"
  apt_private update >/dev/null
  local versions key
  versions=$(source_versions "$@")
  # Comments do not count: only what builds.
  key=$({
    echo "$versions"
    grep -hv '^[[:space:]]*#' "$ROOT/scripts/windows-deps.sh" "$TOOLCHAIN"
    "$TRIPLET-g++-posix" --version | head -n1
  } | sha256sum | cut -c1-16)
  PREFIX=$CACHE_ROOT/$key
  export KAVRO_MINGW_PREFIX=$PREFIX
  if [ -f "$PREFIX/.complete" ]; then
    echo "windows.sh: dependency stack $key cached"
    return
  fi
  echo "windows.sh: building the dependency stack $key (once)"
  mkdir -p "$CACHE_ROOT"
  # One build of a stack at a time; an interrupted one resumes at the library
  # it stopped in.
  exec 9>"$PREFIX.lock"
  flock 9
  if [ -f "$PREFIX/.complete" ]; then return; fi
  # Built in place (installed CMake packages and OpenSSL name their prefix);
  # the stack counts only once .complete is there.
  local work start=$SECONDS p src t0 partial=$PREFIX
  work=$(mktemp -d)
  chmod 755 "$work"
  ! id _apt >/dev/null 2>&1 || chown _apt "$work"
  mkdir -p "$partial"/{lib,include}
  for p in "$@"; do
    [ ! -f "$partial/.built-$p" ] || continue
    t0=$SECONDS
    (cd "$work" && apt_private source "$p" >"$work/$p.fetch.log" 2>&1) ||
      { cat "$work/$p.fetch.log" >&2; return 1; }
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "${p}-*" | head -n1)
    if ! (cd "$src" && export PREFIX=$partial KAVRO_MINGW_PREFIX=$partial TRIPLET && heavy bash -c "$(declare -f cmake_cross "build_$p");
          set -euo pipefail; build_$p" >"$work/$p.log" 2>&1); then
      tail -n 60 "$work/$p.log" >&2
      echo "windows.sh: $p failed to build (log in $work/$p.log)" >&2
      return 1
    fi
    touch "$partial/.built-$p"
    echo "  $p: $((SECONDS - t0)) s"
    rm -rf "$src"
  done
  echo "$versions" >"$partial/VERSIONS"
  rm -f "$partial"/.built-*
  touch "$partial/.complete"
  rm -rf "$work"
  echo "windows.sh: dependency stack built in $((SECONDS - start)) s"
}

# Both programs and the unit tests, Release with warnings as errors like the
# Linux build, into their own build directory.
build() {
  deps
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DKAVRO_WERROR=ON >/dev/null
  fi
  heavy ninja -C "$BUILD" -j "$JOBS" kavroctl kavro_server kavro_unit_tests
}

# Wine prefixes of the build: one where the tests' simulators and their
# clients run, one where no daemon ever runs (a process sees only the
# processes of its own prefix). Each gets a server kept up for the run.
WINE=/usr/lib/wine/wine64
wine_prefixes() {
  local p
  for p in daemon empty; do
    if [ ! -f "$BUILD/wine/$p/system.reg" ]; then
      mkdir -p "$BUILD/wine/$p"
      WINEPREFIX="$BUILD/wine/$p" WINEDEBUG=-all setarch -R "$WINE" wineboot -i >/dev/null 2>&1
    fi
    WINEPREFIX="$BUILD/wine/$p" /usr/lib/wine/wineserver -p 2>/dev/null || true  # may run already
    # The prefix's system processes start with its first program and hold
    # that program's output open while they live: start them here, on
    # nothing, rather than on a test's pipe.
    WINEPREFIX="$BUILD/wine/$p" WINEDEBUG=-all setarch -R "$WINE" wineboot </dev/null >/dev/null 2>&1
  done
}

stop_wine() {
  local p
  for p in daemon empty; do
    WINEPREFIX="$BUILD/wine/$p" /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
}

# The unit tests (under Wine, as the toolchain's emulator) and the
# end-to-end suite with KAVRO_PLATFORM=windows; extra arguments go to ctest.
run_tests() {
  build
  wine_prefixes
  CLEANUP+=(stop_wine)
  # A file that fails is run once more: under Wine a thread still ending
  # when the process is terminated can take Wine's termination signal after
  # its thread data is gone and crash a finished client (docs/windows.md,
  # "Known faults"; about one suite run in ten). ctest prints the failed
  # run's output; a fault of ours fails both runs.
  WINEPREFIX="$BUILD/wine/empty" WINEDEBUG=-all heavy ctest --test-dir "$BUILD" -j3 \
    --repeat until-pass:2 --output-on-failure "$@"
}

# kavroctl-<version>-windows-x86_64.zip: the client, its README and licence,
# into the build directory. The version as the Debian packages spell it.
package() {
  build
  local version
  version=$(git -C "$ROOT" describe --tags --always --dirty 2>/dev/null || echo 0.0.0)
  version=${version#v}
  [[ $version =~ ^[0-9]+\. ]] || version=0.0.0+$version
  version=${version//-/+}
  local stage zip=$BUILD/kavroctl-$version-windows-x86_64.zip
  stage=$(mktemp -d)
  CLEANUP+=("rm -rf '$stage'")
  mkdir "$stage/kavroctl-$version"
  cp "$BUILD/kavroctl.exe" "$stage/kavroctl-$version/"
  "$TRIPLET-strip" "$stage/kavroctl-$version/kavroctl.exe"
  cp "$ROOT/packaging/windows/README.txt" "$ROOT/packaging/windows/LICENSE.txt" \
    "$stage/kavroctl-$version/"
  rm -f "$zip"
  (cd "$stage" && zip -qr -X "$zip" "kavroctl-$version")
  echo "$zip"
}

# The Windows host layer's unit tests alone (tests/windows-host): fmt and
# GoogleTest as their only dependencies, no gRPC. What CI runs.
host_tests() {
  deps_of fmtlib googletest
  local dir=$BUILD-host
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT/tests/windows-host" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  heavy ninja -C "$dir" -j "$JOBS"
  BUILD=$dir wine_prefixes
  CLEANUP+=("BUILD='$dir' stop_wine")
  WINEPREFIX="$dir/wine/empty" WINEDEBUG=-all heavy ctest --test-dir "$dir" -j3 \
    --output-on-failure "$@"
}

# clang-tidy over the Windows-only sources (every */win/*.cc) with the
# build's compile commands, for the mingw-w64 target. After a build: its
# dependency log is what lint.sh's cache of clean results is keyed by.
tidy() {
  build
  heavy bash "$ROOT/scripts/lint.sh" --tidy-windows "$BUILD" "$@"
}

main() {
  local what=${1:-all}
  shift || true
  case "$what" in
    deps) deps ;;
    build) build ;;
    test) run_tests "$@" ;;
    package) package ;;
    host-tests) host_tests "$@" ;;
    tidy) tidy "$@" ;;
    all) run_tests "$@" && package ;;
    *) echo "usage: $0 [all|deps|build|test|package|host-tests|tidy]" >&2; exit 2 ;;
  esac
}

main "$@"
