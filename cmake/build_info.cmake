# Writes build_info.h with the client version from git; rewritten only when
# the text changes, so an unchanged version rebuilds nothing.
execute_process(
  COMMAND git describe --tags --always --dirty
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE version
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT version)
  set(version "0.0.0-unknown")
endif()
set(text "// Generated at build time.\n#pragma once\n\nnamespace build_info {\ninline constexpr const char* kClientVersion = \"${version}\";\ninline constexpr const char* kBuildMode = \"${BUILD_MODE}\";\n}  // namespace build_info\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
