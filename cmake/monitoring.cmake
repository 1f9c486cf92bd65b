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
