# The libraries of a Windows build: the static stack that scripts/windows.sh
# cross-builds from Debian's source packages (gRPC with OpenSSL, protobuf,
# abseil, re2, c-ares, zlib), found through their CMake packages in the
# toolchain's prefix.
find_package(gRPC CONFIG REQUIRED)
find_package(Protobuf CONFIG REQUIRED)
add_library(kavro_grpc INTERFACE)
target_link_libraries(kavro_grpc INTERFACE gRPC::grpc++ protobuf::libprotobuf Threads::Threads)
# The system libraries at the end of every link line, after the static
# archives that need them: sockets and certificates for OpenSSL (which
# FindOpenSSL names for MSVC only), the IP helper for the daemon check, the
# Setup API and Configuration Manager for restore config.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lws2_32 -lcrypt32 -liphlpapi -lsetupapi -lcfgmgr32")

# The POSIX spellings of the shared code, ahead of every source.
add_compile_options(-include ${CMAKE_SOURCE_DIR}/src/base/win/posix.h)
# Every descriptor and standard stream in binary mode, as on POSIX: no CRLF
# in files, pipes or output.
find_file(KAVRO_BINMODE_OBJECT binmode.o PATHS /lib NO_DEFAULT_PATH REQUIRED)
add_link_options(${KAVRO_BINMODE_OBJECT})
# The POSIX headers the Windows runtime lacks (glob.h).
include_directories(SYSTEM ${CMAKE_SOURCE_DIR}/src/base/win/include)
