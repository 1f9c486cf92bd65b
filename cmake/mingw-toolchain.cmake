# Cross-building for 64-bit Windows with Debian's mingw-w64 (the -posix
# compilers, whose libstdc++ has std::thread). The dependency stack lives in
# the prefix named by the environment variable KAVRO_MINGW_PREFIX
# (scripts/windows.sh sets it); the cache keeps it for the times ninja runs
# CMake again by itself, and try_compile projects are handed it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{KAVRO_MINGW_PREFIX})
  set(KAVRO_MINGW_PREFIX "$ENV{KAVRO_MINGW_PREFIX}" CACHE PATH "The Windows dependency stack" FORCE)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVRO_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH ${KAVRO_MINGW_PREFIX} /usr/${_triplet})
# Programs (protoc, grpc_cpp_plugin) are the build host's; libraries, headers
# and CMake packages only the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the cross-built executables under Wine, without address
# randomisation: Debian's Wine has no preloader to keep the shared user data's
# address free of the loader's heap (tests/e2e/kvenv.py says more).
find_program(KAVRO_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(KAVRO_SETARCH setarch NO_CMAKE_FIND_ROOT_PATH)
if(KAVRO_WINE AND KAVRO_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRO_SETARCH} -R ${KAVRO_WINE})
endif()
