# shellcheck shell=bash
# Sourced by scripts/windows.sh: how each library of the Windows dependency
# stack is cross-built from its Debian source package into one prefix. The
# cache key covers this file, so a changed recipe or patch builds anew.
#
# Each build_<name> runs in the unpacked source tree with PREFIX, JOBS and
# TOOLCHAIN set, and installs static libraries only.

# Debian source package names, in build order (later ones use earlier ones).
# shellcheck disable=SC2034  # used by scripts/windows.sh
WIN_DEPS=(zlib c-ares abseil re2 protobuf openssl grpc fmtlib spdlog yaml-cpp nlohmann-json3
  googletest)

# shellcheck disable=SC2034  # used by scripts/windows.sh
TRIPLET=x86_64-w64-mingw32

cmake_cross() {
  cmake -S "${1:-.}" -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "${@:2}" >/dev/null
  ninja -C _build -j "$JOBS" install >/dev/null
}

# Debian's tarball has no win32/ makefiles: zlib's own configure, told the
# target by CHOST, builds the static library.
build_zlib() {
  CHOST=$TRIPLET ./configure --static --prefix="$PREFIX" >/dev/null
  make -j "$JOBS" libz.a >/dev/null
  make install-libs install-headers >/dev/null 2>&1 ||
    { install -m644 libz.a "$PREFIX/lib/" && install -m644 zlib.h zconf.h "$PREFIX/include/"; }
}

build_c-ares() {
  # Debian's security patch uses the Unix name of the constant.
  sed -i 's/\bINADDRSZ\b/NS_INADDRSZ/g' src/lib/inet_net_pton.c
  sed -i 's/\bNS_NS_INADDRSZ\b/NS_INADDRSZ/g' src/lib/inet_net_pton.c
  cmake_cross . -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF
}

build_abseil() {
  cmake_cross . -DABSL_PROPAGATE_CXX_STD=ON -DCMAKE_CXX_STANDARD=17 -DABSL_BUILD_TESTING=OFF
}

# The tarball lacks the generated Unicode tables; re2's own scripts make them
# from Debian's unicode-data.
build_re2() {
  if [ ! -f re2/unicode_groups.cc ]; then
    sed -i 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' re2/unicode.py
    sed -i 's|urllib.request.urlopen(filename)|open(filename.replace("file://", ""), "rb")|' \
      re2/unicode.py
    make REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc >/dev/null
  fi
  cmake_cross . -DRE2_BUILD_TESTING=OFF
}

# The host's protoc generates the code; libprotoc is built only because gRPC's
# CMake project names it (for its code generators, which are not built).
build_protobuf() {
  cmake_cross . -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=ON \
    -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_MSVC_STATIC_RUNTIME=OFF
}

# gRPC insists on an SSL provider; the simulator hashes SED keys with libcrypto.
build_openssl() {
  ./Configure mingw64 no-shared no-tests --cross-compile-prefix="$TRIPLET-" \
    --prefix="$PREFIX" --libdir=lib >/dev/null
  make -j "$JOBS" build_libs >/dev/null
  make install_dev >/dev/null
}

build_grpc() {
  cmake_cross . -DgRPC_INSTALL=ON -DgRPC_BUILD_TESTS=OFF -DgRPC_BUILD_CODEGEN=OFF \
    -DgRPC_BUILD_CSHARP_EXT=OFF -DgRPC_ZLIB_PROVIDER=package -DgRPC_CARES_PROVIDER=package \
    -DgRPC_ABSL_PROVIDER=package -DgRPC_RE2_PROVIDER=package -DgRPC_PROTOBUF_PROVIDER=package \
    -DgRPC_PROTOBUF_PACKAGE_TYPE=CONFIG \
    -DgRPC_SSL_PROVIDER=package -DgRPC_BENCHMARK_PROVIDER=none -DCMAKE_CXX_STANDARD=17 \
    -D_gRPC_PROTOBUF_PROTOC_EXECUTABLE="$(command -v protoc)" \
    -D_gRPC_CPP_PLUGIN="$(command -v grpc_cpp_plugin)" -DOPENSSL_USE_STATIC_LIBS=ON
  # The client's connection gate (src/kvapi/win/) uses gRPC's core, whose
  # headers gRPC does not install: this same source's, beside the public ones.
  mkdir -p "$PREFIX/include/grpc-internal"
  find src/core -name '*.h' -print0 | tar -cf - --null -T - | tar -xf - -C "$PREFIX/include/grpc-internal"
}

build_fmtlib() { cmake_cross . -DFMT_TEST=OFF -DFMT_DOC=OFF; }

build_spdlog() {
  cmake_cross . -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF
}

build_yaml-cpp() {
  cmake_cross . -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_BUILD_SHARED_LIBS=OFF
}

build_nlohmann-json3() { cmake_cross . -DJSON_BuildTests=OFF; }

build_googletest() { cmake_cross . -Dgtest_disable_pthreads=OFF; }
