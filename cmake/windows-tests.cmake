# Unit tests of Linux-only host code, left out of a Windows build: the
# netlink socket diagnostics, /proc, flock, termios, sysfs disks, MD arrays
# and fstab/device-mapper lookups. The Windows host layer's own tests live in
# tests/unit/win/ (a file there replaces its namesake).
set(KAVRO_LINUX_ONLY_UNIT_TESTS "")
