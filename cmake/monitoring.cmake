# Monitoring: kavro-metrics (Prometheus text for the node exporter's textfile
# collector, run every minute by a systemd timer that is not enabled by
# default) and check_kavro (a Nagios-style check), both in the kavroctl
# package.

# Linked fully static like the client, so the kavroctl package keeps loading
# no shared library and depending on none. They resolve no names, so a
# static glibc costs them nothing.
if(KAVRO_STATIC_FMT AND NOT KAVRO_SANITIZE)
  foreach(tool kavro-metrics check_kavro)
    target_link_options(${tool} PRIVATE -static -static-libstdc++ -static-libgcc)
  endforeach()
endif()

install(TARGETS kavro-metrics RUNTIME DESTINATION bin COMPONENT client)
# Where Debian's monitoring plugins live, so Icinga and Nagios find it by name.
install(TARGETS check_kavro RUNTIME DESTINATION lib/nagios/plugins COMPONENT client)
# Stripped of the compilers' sections like kavroctl (cmake/install.cmake).
if(CMAKE_OBJCOPY)
  foreach(_installed bin/kavro-metrics lib/nagios/plugins/check_kavro)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_installed}\"
                    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT client)
  endforeach()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/monitoring/kavro-metrics.service
              ${CMAKE_SOURCE_DIR}/packaging/monitoring/kavro-metrics.timer
        DESTINATION /lib/systemd/system COMPONENT client)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/monitoring/ DESTINATION share/kavroctl/monitoring
        COMPONENT client FILES_MATCHING PATTERN "*.rules.yml")

# The Nagios and Icinga example, and the man pages of the two programs,
# dated and versioned like kavroctl's (cmake/install.cmake).
install(FILES ${CMAKE_SOURCE_DIR}/monitoring/check_kavro.cfg
        DESTINATION share/doc/kavroctl/examples COMPONENT client)
set(_kavro_program_man ${CMAKE_BINARY_DIR}/man-programs)
foreach(_page_component kavro-metrics:client check_kavro:client kavro_server:sim)
  string(REPLACE ":" ";" _pair ${_page_component})
  list(GET _pair 0 _page)
  list(GET _pair 1 _component)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/man/${_page}.1.in _text)
  string(REPLACE "@VERSION@" "${KAVRO_PACKAGE_VERSION}" _text "${_text}")
  string(REPLACE "@DATE@" "${KAVRO_MAN_DATE}" _text "${_text}")
  file(CONFIGURE OUTPUT ${_kavro_program_man}/${_page}.1 CONTENT "${_text}" @ONLY)
  execute_process(COMMAND gzip -9nf -k ${_kavro_program_man}/${_page}.1 COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${_kavro_program_man}/${_page}.1.gz DESTINATION share/man/man1
          COMPONENT ${_component})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/packaging/man/${_page}.1.in)
endforeach()
