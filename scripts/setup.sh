#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked:
#   scripts/setup.sh [build]   compiler, CMake and the libraries (what the demo needs)
#   scripts/setup.sh test      the above, plus GoogleTest, the end-to-end and lint tools
#   scripts/setup.sh fleet     compiler and libraries, plus what scripts/fleet.sh runs
#   scripts/setup.sh bench     the above, plus what bench/ runs
#   scripts/setup.sh windows   the Windows cross-build and Wine (scripts/windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  nlohmann-json3-dev libyaml-cpp-dev libspdlog-dev libfmt-dev zlib1g-dev
  # Linked statically by name next to grpc++ (CMakeLists.txt); libcrypto
  # (libssl-dev, also a dependency of libgrpc-dev) for the simulator's SED key hashes.
  libc-ares-dev libre2-dev libabsl-dev libssl-dev
)
TEST_PKGS=(
  libgtest-dev
  # End-to-end: shells and tmux for completion, pexpect for prompts, curl and
  # protoc for raw calls to the simulator, unshare (util-linux) to hide
  # foreign daemon processes.
  python3 python3-pytest python3-pexpect bash-completion zsh fish tmux curl util-linux
  # scripts/lint.sh
  clang-format clang-tidy shellcheck
  dpkg-dev man-db lintian python3-jsonschema  # test_package.py (dpkg-shlibdeps, man --warnings, lintian), JSON Schema checks
  mandoc  # test_package.py: mandoc -T lint on every man page
  systemd  # test_units.py: systemd-analyze security --offline; test_package.py: systemctl --root
  # test_ansible*.py: the kavro.storage collection (ansible/); voluptuous for
  # ansible-test's module validator, run directly (test_ansible_collection.py)
  ansible-core python3-voluptuous
  clang libclang-rt-14-dev  # scripts/fuzz.sh: libFuzzer targets, replayed by CI
  # test_metrics.py: promtool (check metrics, test rules) and the node exporter
  prometheus prometheus-node-exporter
  # test_cockpit.py: the Cockpit page served by a real cockpit-ws and bridge,
  # opened in Debian's chromium (driven by playwright-core from npm)
  cockpit-ws cockpit-bridge cockpit-system chromium
  # test_eventd.py: mail from kavro-eventd through msmtp into an SMTP server on loopback
  msmtp python3-aiosmtpd
)
# scripts/fleet.sh (and its test): hosts in network namespaces reached over SSH,
# watched by Prometheus and Alertmanager.
FLEET_PKGS=(
  iproute2 openssh-server openssh-client ansible-core curl python3
  prometheus prometheus-alertmanager prometheus-node-exporter
)
BENCH_PKGS=(hyperfine procps)
# scripts/windows.sh: mingw-w64's -posix compilers (std::thread), Wine,
# dpkg-dev for apt-get source, re2's table generators (unicode-data,
# python3-six), the host's protoc and gRPC plugin, zip for the package.
WINDOWS_PKGS=(
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev unicode-data python3-six make perl cmake ninja-build
  protobuf-compiler protobuf-compiler-grpc zip python3 python3-pytest python3-jsonschema curl
)

case "${1:-build}" in
  build) PKGS=("${BUILD_PKGS[@]}") ;;
  test) PKGS=("${BUILD_PKGS[@]}" "${TEST_PKGS[@]}" "${FLEET_PKGS[@]}") ;;
  fleet) PKGS=("${BUILD_PKGS[@]}" "${FLEET_PKGS[@]}") ;;
  bench) PKGS=("${BUILD_PKGS[@]}" "${TEST_PKGS[@]}" "${FLEET_PKGS[@]}" "${BENCH_PKGS[@]}") ;;
  windows) PKGS=("${WINDOWS_PKGS[@]}") ;;
  *) echo "usage: $0 [build|test|fleet|bench|windows]" >&2; exit 2 ;;
esac

# Node and npm build and test the Cockpit page (scripts/cockpit.sh). A
# machine may have them from elsewhere (a nodejs package that brings its own
# npm), so they are asked for only when missing.
if [ "${1:-build}" != build ] && [ "${1:-build}" != windows ]; then
  command -v node >/dev/null || PKGS+=(nodejs)
  command -v npm >/dev/null || PKGS+=(npm)
fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
