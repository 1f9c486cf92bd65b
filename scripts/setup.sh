#!/usr/bin/env bash
# Installs every Debian package the project needs to build and test.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git clang-format ccache
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  nlohmann-json3-dev libyaml-cpp-dev libspdlog-dev libfmt-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libssl-dev libc-ares-dev libre2-dev libabsl-dev libsystemd-dev
  bash-completion zsh fish tmux python3 python3-pexpect python3-pytest hyperfine util-linux procps curl
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
