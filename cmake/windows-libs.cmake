# The libraries of a Windows build: the static stack that scripts/windows.sh
# cross-builds from Debian's source packages (gRPC with OpenSSL, protobuf,
# abseil, re2, c-ares, zlib), found through their CMake packages in the
# toolchain's prefix.
find_package(gRPC CONFIG REQUIRED)
find_package(Protobuf CONFIG REQUIRED)
add_library(kavro_grpc INTERFACE)
target_link_libraries(kavro_grpc INTERFACE gRPC::grpc++ protobuf::libprotobuf Threads::Threads)
