# shellcheck shell=sh
# On purge, removes the simulator's state: the simulated drives, its
# configuration and event log under /var/lib/kavro-sim (the service's state
# directory, made by the simulator or by systemd for it). Removing the
# package without purging keeps the state.
if [ "$1" = purge ]; then
  rm -rf "${DPKG_ROOT:-}/var/lib/kavro-sim"
fi
