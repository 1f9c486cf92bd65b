# What a Windows build adds at the end: the programs linked fully static (the
# .exe files then import only system DLLs), and the unit tests run under the
# toolchain's emulator (Wine, see cmake/mingw-toolchain.cmake).
foreach(program kavroctl kavro_server)
  target_link_options(${program} PRIVATE -static)
endforeach()

# A manifest that makes UTF-8 the process's code page: the command line
# (argv), file names and environment then arrive as UTF-8, as on Linux,
# instead of in the system's ANSI code page.
enable_language(RC)
set(_manifest_rc ${CMAKE_BINARY_DIR}/gen/utf8_manifest.rc)
file(WRITE ${_manifest_rc} "1 24 \"${CMAKE_SOURCE_DIR}/packaging/windows/utf8.manifest\"\n")
foreach(program kavroctl kavro_server)
  target_sources(${program} PRIVATE ${_manifest_rc})
endforeach()
if(TARGET kavro_unit_tests)
  target_sources(kavro_unit_tests PRIVATE ${_manifest_rc})
endif()
if(TARGET kavro_unit_tests)
  target_link_options(kavro_unit_tests PRIVATE -static)
endif()


# kavro-eventd is a Linux service (systemd, hooks run from root's
# directories): the Windows build has neither it nor its tests.
get_target_property(_core_libs kavro_core INTERFACE_LINK_LIBRARIES)
list(REMOVE_ITEM _core_libs kavro_eventd)
set_target_properties(kavro_core PROPERTIES INTERFACE_LINK_LIBRARIES "${_core_libs}")

# The connection gate (src/kvapi/win/connection_gate.cc) compiles against
# gRPC's core headers, which the dependency stack installs from the same
# source package (scripts/windows-deps.sh).
target_include_directories(kavro_kvapi SYSTEM PRIVATE ${KAVRO_MINGW_PREFIX}/include/grpc-internal)
