# KAVRO_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/check-sanitizers.sh, in build-asan).
# KAVRO_FUZZ=ON (clang only) adds libFuzzer's coverage instrumentation and the
# targets of tests/fuzz (scripts/fuzz.sh, in build-fuzz). Included before the
# targets are defined, so the flags reach all of them.
option(KAVRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KAVRO_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(KAVRO_FUZZ)
  set(KAVRO_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(KAVRO_SANITIZE)
  # Undefined behaviour stops the process, so no finding passes as a warning.
  set(KAVRO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${KAVRO_SANITIZER_FLAGS})
  add_link_options(${KAVRO_SANITIZER_FLAGS})
endif()
if(KAVRO_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()
