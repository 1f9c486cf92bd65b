# kavro-eventd (src/eventd), in the kavroctl package: the program, its
# systemd unit (enabled on installation by the maintainer scripts in
# packaging/kavroctl), the configuration as a conffile, an empty hook
# directory, example hooks to copy, and its man page.

# Linked fully static like kavroctl and the monitoring tools, so the package
# still loads no shared library.
if(KAVRO_STATIC_FMT AND NOT KAVRO_SANITIZE)
  target_link_options(kavro-eventd PRIVATE -static -static-libstdc++ -static-libgcc)
endif()

set(_eventd ${CMAKE_SOURCE_DIR}/packaging/eventd)
# The page dated and versioned like the others (cmake/install.cmake,
# cmake/monitoring.cmake).
file(READ ${_eventd}/kavro-eventd.8.in _text)
string(REPLACE "@VERSION@" "${KAVRO_PACKAGE_VERSION}" _text "${_text}")
string(REPLACE "@DATE@" "${KAVRO_MAN_DATE}" _text "${_text}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/man8/kavro-eventd.8 CONTENT "${_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_eventd}/kavro-eventd.8.in)
set(KAVRO_EVENTD_MAN ${CMAKE_BINARY_DIR}/man8/kavro-eventd.8.gz)
add_custom_command(
  OUTPUT ${KAVRO_EVENTD_MAN}
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/man8/kavro-eventd.8
          ${KAVRO_EVENTD_MAN}
  DEPENDS ${CMAKE_BINARY_DIR}/man8/kavro-eventd.8
  COMMENT "Compressing the kavro-eventd man page"
  VERBATIM)
add_custom_target(eventd_man_page ALL DEPENDS ${KAVRO_EVENTD_MAN})

install(TARGETS kavro-eventd RUNTIME DESTINATION bin COMPONENT client)
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kavro-eventd\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT client)
endif()
install(FILES ${_eventd}/kavro-eventd.service DESTINATION /lib/systemd/system COMPONENT client)
install(FILES ${_eventd}/eventd.conf DESTINATION /etc/kavro COMPONENT client)
install(DIRECTORY DESTINATION /etc/kavro/eventd.d COMPONENT client)
install(PROGRAMS ${_eventd}/examples/10-mail ${_eventd}/examples/20-webhook
                 ${_eventd}/examples/30-log
        DESTINATION share/kavroctl/eventd/examples COMPONENT client)
install(FILES ${KAVRO_EVENTD_MAN} DESTINATION share/man/man8 COMPONENT client)
