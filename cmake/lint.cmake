# Build-time checks, off by default so that a plain build only needs a compiler.
#   -DKAVRO_WERROR=ON       warnings fail the build (CI: scripts/test.sh)
#   -DKAVRO_CLANG_TIDY=ON   run clang-tidy (.clang-tidy) on every source as it compiles
option(KAVRO_WERROR "Treat compiler warnings as errors" OFF)
option(KAVRO_CLANG_TIDY "Run clang-tidy while compiling" OFF)

if(KAVRO_WERROR)
  add_compile_options(-Werror)
endif()

if(KAVRO_CLANG_TIDY)
  find_program(CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)
  set(CMAKE_CXX_CLANG_TIDY ${CLANG_TIDY} --quiet)
  # The generated protocol code is not ours to tidy; its target is created
  # later in the root directory, so the exemption waits until then.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL
                 set_property TARGET kavro_messages kavro_proto PROPERTY CXX_CLANG_TIDY "")
endif()
