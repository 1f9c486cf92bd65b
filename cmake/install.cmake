# Install rules and the two Debian packages (cpack -G DEB, see scripts/package.sh):
#   kavroctl   the client, its man pages, shell completions and JSON Schemas
#   kavro-sim  the daemon simulator, its event catalogue and a systemd unit
# Both carry a machine-readable copyright, a Debian changelog, lintian
# overrides with the reason for each (packaging/<package>/lintian-overrides)
# and maintainer scripts (below) that hand the package's systemd units to
# deb-systemd-helper and remove on purge what the package's program wrote.

# Debian versions must start with a digit: a tag like v1.2-3-gabc becomes
# 1.2+3+gabc, an untagged commit 0.0.0+<hash>. -DKAVRO_PACKAGE_VERSION=...
# overrides it.
if(NOT DEFINED KAVRO_PACKAGE_VERSION)
  execute_process(
    COMMAND git describe --tags --always --dirty
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _kavro_version
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "^v" "" _kavro_version "${_kavro_version}")
  if(_kavro_version STREQUAL "")
    set(_kavro_version "0.0.0")
  elseif(NOT _kavro_version MATCHES "^[0-9]+\\.")
    set(_kavro_version "0.0.0+${_kavro_version}")
  endif()
  string(REPLACE "-" "+" KAVRO_PACKAGE_VERSION "${_kavro_version}")
endif()

# The packages are Debian revision 1 of that version: a non-native package,
# whose changelog is changelog.Debian.gz.
set(KAVRO_DEBIAN_REVISION 1)
set(KAVRO_DEBIAN_VERSION "${KAVRO_PACKAGE_VERSION}-${KAVRO_DEBIAN_REVISION}")
set(KAVRO_MAINTAINER "Vantrel storage team <storage@vantrel.invalid>")

# changelog.Debian.gz per package, dated by the commit built (so the same
# commit gives the same bytes), compressed as Debian installs changelogs.
execute_process(
  COMMAND git log -1 --format=%aD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE _kavro_changelog_date
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(_kavro_changelog_date STREQUAL "")
  set(_kavro_changelog_date "Thu, 01 Jan 2026 00:00:00 +0000")
endif()
file(READ ${CMAKE_SOURCE_DIR}/packaging/changelog.in _kavro_changelog_template)
foreach(_kavro_pkg kavroctl kavro-sim)
  set(_dir ${CMAKE_BINARY_DIR}/packaging/${_kavro_pkg})
  string(REPLACE "@PACKAGE@" "${_kavro_pkg}" _text "${_kavro_changelog_template}")
  string(REPLACE "@VERSION@" "${KAVRO_DEBIAN_VERSION}" _text "${_text}")
  string(REPLACE "@MAINTAINER@" "${KAVRO_MAINTAINER}" _text "${_text}")
  string(REPLACE "@DATE@" "${_kavro_changelog_date}" _text "${_text}")
  file(CONFIGURE OUTPUT ${_dir}/changelog.Debian CONTENT "${_text}" @ONLY)
  execute_process(COMMAND gzip -9nf -k ${_dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/changelog.in)

# The man pages' date: the commit built (so the same commit gives the same
# pages), in the ISO form man-page tools read.
execute_process(
  COMMAND git log -1 --format=%cs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE KAVRO_MAN_DATE
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT KAVRO_MAN_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  set(KAVRO_MAN_DATE "2026-01-01")
endif()

# Maintainer scripts per package from packaging/maintscripts/*.in: the
# package's systemd units (all of them, for deb-systemd-helper), those
# enabled and started on installation (the others are left to the
# administrator), those restarted on an upgrade, and what purge removes
# besides (packaging/<package>/purge.sh).
set(KAVRO_UNITS_kavroctl kavro-metrics.timer kavro-metrics.service kavro-eventd.service)
set(KAVRO_ENABLE_kavroctl kavro-eventd.service)
set(KAVRO_RESTART_kavroctl kavro-metrics.timer kavro-eventd.service)
set(KAVRO_UNITS_kavro-sim kavro-sim.service)
set(KAVRO_ENABLE_kavro-sim "")
set(KAVRO_RESTART_kavro-sim kavro-sim.service)
foreach(_kavro_pkg kavroctl kavro-sim)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/${_kavro_pkg}/purge.sh _purge)
  # Its first line tells shellcheck the shell; the postrm has its own.
  string(REGEX REPLACE "^# shellcheck shell=sh\n" "" _purge "${_purge}")
  foreach(_unit IN LISTS KAVRO_ENABLE_${_kavro_pkg} KAVRO_RESTART_${_kavro_pkg})
    if(NOT _unit IN_LIST KAVRO_UNITS_${_kavro_pkg})
      message(FATAL_ERROR "${_unit} is not in KAVRO_UNITS_${_kavro_pkg}")
    endif()
  endforeach()
  string(REPLACE ";" " " _units "${KAVRO_UNITS_${_kavro_pkg}}")
  string(REPLACE ";" " " _enable "${KAVRO_ENABLE_${_kavro_pkg}}")
  string(REPLACE ";" " " _restart "${KAVRO_RESTART_${_kavro_pkg}}")
  set(KAVRO_MAINTSCRIPTS_${_kavro_pkg} "")
  foreach(_script postinst prerm postrm)
    file(READ ${CMAKE_SOURCE_DIR}/packaging/maintscripts/${_script}.in _text)
    string(REPLACE "@PACKAGE@" "${_kavro_pkg}" _text "${_text}")
    string(REPLACE "@UNITS@" "${_units}" _text "${_text}")
    string(REPLACE "@ENABLE_ON_INSTALL@" "${_enable}" _text "${_text}")
    string(REPLACE "@RESTART_ON_UPGRADE@" "${_restart}" _text "${_text}")
    string(REPLACE "@PURGE@" "${_purge}" _text "${_text}")
    set(_out ${CMAKE_BINARY_DIR}/packaging/${_kavro_pkg}/${_script})
    file(CONFIGURE OUTPUT ${_out} CONTENT "${_text}" @ONLY)
    list(APPEND KAVRO_MAINTSCRIPTS_${_kavro_pkg} ${_out})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_SOURCE_DIR}/packaging/maintscripts/${_script}.in)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/packaging/${_kavro_pkg}/purge.sh)
endforeach()

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/manpage ${CMAKE_BINARY_DIR}/tools/manpage)

# Completion scripts, generated by the client itself.
set(KAVRO_COMPLETION_DIR ${CMAKE_BINARY_DIR}/completion)
set(_kavro_write_completion "\"$1\" completion $2 > \"$3\"")
add_custom_command(
  OUTPUT ${KAVRO_COMPLETION_DIR}/kavroctl ${KAVRO_COMPLETION_DIR}/_kavroctl
         ${KAVRO_COMPLETION_DIR}/kavroctl.fish
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVRO_COMPLETION_DIR}
  COMMAND sh -c ${_kavro_write_completion} sh $<TARGET_FILE:kavroctl> bash
          ${KAVRO_COMPLETION_DIR}/kavroctl
  COMMAND sh -c ${_kavro_write_completion} sh $<TARGET_FILE:kavroctl> zsh
          ${KAVRO_COMPLETION_DIR}/_kavroctl
  COMMAND sh -c ${_kavro_write_completion} sh $<TARGET_FILE:kavroctl> fish
          ${KAVRO_COMPLETION_DIR}/kavroctl.fish
  DEPENDS kavroctl
  COMMENT "Generating shell completion scripts"
  VERBATIM)
add_custom_target(completion_scripts ALL
  DEPENDS ${KAVRO_COMPLETION_DIR}/kavroctl ${KAVRO_COMPLETION_DIR}/_kavroctl
          ${KAVRO_COMPLETION_DIR}/kavroctl.fish)

# The client.
install(TARGETS kavroctl RUNTIME DESTINATION bin COMPONENT client)
install(DIRECTORY ${CMAKE_BINARY_DIR}/man/ DESTINATION share/man/man1 COMPONENT client
        FILES_MATCHING PATTERN "*.1.gz")
install(FILES ${KAVRO_COMPLETION_DIR}/kavroctl
        DESTINATION share/bash-completion/completions COMPONENT client)
install(FILES ${KAVRO_COMPLETION_DIR}/_kavroctl
        DESTINATION share/zsh/vendor-completions COMPONENT client)
install(FILES ${KAVRO_COMPLETION_DIR}/kavroctl.fish
        DESTINATION share/fish/vendor_completions.d COMPONENT client)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/json/ DESTINATION share/kavroctl/json COMPONENT client
        FILES_MATCHING PATTERN "*.schema.json")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/kavroctl COMPONENT client)

# The simulator sits where the client expects the daemon (process name and
# the `version` fallback), its catalogue where `list event` reads it.
install(TARGETS kavro_server RUNTIME DESTINATION /opt/vantrel/bin COMPONENT sim)
install(FILES ${CMAKE_SOURCE_DIR}/sim/l10n/en-us.json DESTINATION /opt/vantrel/l10n COMPONENT sim)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavro-sim/kavro-sim.service
        DESTINATION /lib/systemd/system COMPONENT sim)
install(FILES ${CMAKE_SOURCE_DIR}/sim/README.md DESTINATION share/doc/kavro-sim COMPONENT sim)

# What Debian asks of every package: copyright, changelog, lintian overrides.
foreach(_kavro_pkg_component kavroctl:client kavro-sim:sim)
  string(REPLACE ":" ";" _pair ${_kavro_pkg_component})
  list(GET _pair 0 _pkg)
  list(GET _pair 1 _component)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
                ${CMAKE_BINARY_DIR}/packaging/${_pkg}/changelog.Debian.gz
          DESTINATION share/doc/${_pkg} COMPONENT ${_component})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${_pkg}/lintian-overrides
          DESTINATION share/lintian/overrides RENAME ${_pkg} COMPONENT ${_component})
endforeach()

# Stripped as Debian strips binaries: besides the symbols (CPACK_STRIP_FILES
# below), the compilers' .comment and .note sections go.
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kavroctl\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT client)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}/opt/vantrel/bin/kavro_server\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT sim)
endif()
# Symbols bound at start-up, so the relocations can be made read-only (full
# RELRO), as for every Debian binary; kavroctl, linked static, has none to bind.
target_link_options(kavro_server PRIVATE LINKER:-z,relro,-z,now)

# scripts/package.sh builds only what the packages hold; without this, cpack
# (and `ninja install`) would first build every target, unit tests included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_VERSION "${KAVRO_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${KAVRO_DEBIAN_REVISION}")
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "${KAVRO_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client sim)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
# grpc++, protobuf and abseil are linked in; dpkg-shlibdeps finds what is
# still loaded at run time (the simulator's libc and libstdc++; the client,
# linked fully static, loads nothing).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Binaries ship without their symbol tables, as Debian packages do.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME "kavroctl")
set(CPACK_DEBIAN_CLIENT_FILE_NAME "kavroctl_${KAVRO_DEBIAN_VERSION}_amd64.deb")
# CPack indents the extended description itself: no leading blanks here.
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Vantrel software-RAID management client\nkavroctl takes NVMe drives over as physical drives, builds RAID drive\ngroups and virtual drives, reads the event log and runs consistency checks\nthrough the management daemon.")
# /etc/kavro/eventd.conf (cmake/eventd.cmake) is a conffile.
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/kavroctl/preinst
    ${KAVRO_MAINTSCRIPTS_kavroctl} ${CMAKE_SOURCE_DIR}/packaging/kavroctl/conffiles)
# kavro-eventd mails root through the host's mail transport.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "bash-completion, default-mta | mail-transport-agent")
set(CPACK_DEBIAN_SIM_PACKAGE_NAME "kavro-sim")
set(CPACK_DEBIAN_SIM_FILE_NAME "kavro-sim_${KAVRO_DEBIAN_VERSION}_amd64.deb")
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "Simulator of the Vantrel software-RAID management daemon\nkavro_server serves the daemon's gRPC API on 127.0.0.1 over a simulated\nset of NVMe drives, so kavroctl can be tried and tested without the product.")
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_EXTRA ${KAVRO_MAINTSCRIPTS_kavro-sim})
# Maintainer scripts with the modes Debian expects (0755), whatever the checkout gave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_SIM_PACKAGE_SUGGESTS "kavroctl")
include(CPack)
