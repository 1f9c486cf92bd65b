# shellcheck shell=sh
# On purge, removes what kavroctl's programs wrote outside the package's
# files: kavro-eventd's state (/var/lib/kavro-eventd, the service's state
# directory, made by the daemon or by systemd for it), the client's
# diagnostic log and the log's rotated backups, and the directories the
# client made for them (recorded by preinst: those that were missing when the
# package was first installed; a directory that was there before stays).
# Removing the package without purging keeps them.
if [ "$1" = purge ]; then
  rm -rf "${DPKG_ROOT:-}/var/lib/kavro-eventd"
  logs="${DPKG_ROOT:-}/opt/vantrel/logs"
  rm -f "$logs/kavroctl.log" "$logs"/kavroctl-*.log
  record="${DPKG_ROOT:-}/var/lib/kavroctl/directories-made"
  if [ -f "$record" ]; then
    # Deepest first, so a parent is empty by its turn.
    sort -r "$record" | while IFS= read -r dir; do
      case "$dir" in
        /opt/vantrel | /opt/vantrel/logs)
          if [ -d "${DPKG_ROOT:-}$dir" ]; then
            rmdir --ignore-fail-on-non-empty "${DPKG_ROOT:-}$dir"
          fi
          ;;
      esac
    done
  fi
  rm -rf "${DPKG_ROOT:-}/var/lib/kavroctl"
fi
