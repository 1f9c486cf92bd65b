# KAVRO_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/check-sanitizers.sh, in build-san).
# KAVRO_FUZZ=ON (clang only) adds libFuzzer's coverage instrumentation and the
# targets of tests/fuzz (scripts/fuzz.sh, in build-fuzz). KAVRO_ODR_CHECK=ON
# (GCC) links everything with link-time optimisation and makes its One
# Definition Rule warnings errors (scripts/check-odr.sh, in build-lto).
# Included before the targets are defined, so the flags reach all of them.
option(KAVRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KAVRO_FUZZ "Build the libFuzzer targets (clang)" OFF)
option(KAVRO_ODR_CHECK "Link with LTO and fail on One Definition Rule violations (GCC)" OFF)
if(KAVRO_FUZZ)
  set(KAVRO_SANITIZE ON)
  # As fuzzing builds usually are: -O1 compiles about a third faster than -O2
  # and runs as fast here; line tables are all a stack trace needs.
  add_compile_options(-fsanitize=fuzzer-no-link -O1 -gline-tables-only)
endif()
if(KAVRO_SANITIZE)
  # Undefined behaviour stops the process, so no finding passes as a warning;
  # only invalid enumeration values are reported and go on, so that the
  # suppressions of tests/sanitizers/ubsan.supp can apply (the scripts still
  # halt on any report that is not suppressed). The standard library's own
  # checks (an index past the end, front() of an empty string) catch what
  # stays inside an allocation, where ASan cannot.
  set(KAVRO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fsanitize-recover=enum -fno-omit-frame-pointer)
  add_compile_options(${KAVRO_SANITIZER_FLAGS} -D_GLIBCXX_ASSERTIONS)
  add_link_options(${KAVRO_SANITIZER_FLAGS})
  # The generated protocol code is by far the largest source and none of it is
  # ours to check (its parsing runs in libprotobuf, not instrumented either):
  # built plain it compiles four times faster.
  function(kavro_uninstrumented target)
    get_target_property(opts ${target} COMPILE_OPTIONS)
    list(FILTER opts EXCLUDE REGEX "^-fsanitize")
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${opts}")
  endfunction()
  cmake_language(DEFER CALL kavro_uninstrumented kavro_messages)
  cmake_language(DEFER CALL kavro_uninstrumented kavro_proto)
endif()
if(KAVRO_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()

if(KAVRO_ODR_CHECK)
  # Two units that were compiled against different definitions of one type
  # (two types of one name, or objects of a header's older version mixed in)
  # fail the link, naming the type and the field that differs. The check is
  # in the link's type merging, not in the optimisation: the check build
  # compiles and links unoptimised, which costs a fraction of a release build.
  # CMake's own switch picks -flto=auto -fno-fat-lto-objects and gcc-ar.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_link_options(-Werror=odr -Werror=lto-type-mismatch)
endif()
