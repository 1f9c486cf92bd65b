# What a Windows build adds at the end: the programs linked fully static (the
# .exe files then import only system DLLs), and the unit tests run under the
# toolchain's emulator (Wine, see cmake/mingw-toolchain.cmake).
foreach(program kavroctl kavro_server)
  target_link_options(${program} PRIVATE -static)
endforeach()
if(TARGET kavro_unit_tests)
  target_link_options(kavro_unit_tests PRIVATE -static)
endif()

