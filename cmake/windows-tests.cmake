# Unit tests of Linux-only host code, left out of a Windows build: directory
# descriptors, signals and pipes, the netlink socket diagnostics and /proc, flock's sharing rules,
# termios, sysfs disks, MD arrays, fstab and device-mapper lookups, and the
# simulator's files where the tests read POSIX block counts and paths, and
# what the tests build with memory streams and FIFOs; the log's files (modes,
# paths and renames of open files as POSIX has them; the log on Windows is
# checked end to end) and local times in named zones (the Windows runtime
# reads POSIX TZ strings only), kavro-eventd, a Linux service, and the
# simulator's state tree with its FIFOs and owners. The
# Windows host layer's own tests live in tests/unit/win/ (a file there
# replaces its namesake).
set(KAVRO_LINUX_ONLY_UNIT_TESTS "")
foreach(test base_io base_dir_listing common_block_dev common_fstab host_atomic_file host_disks host_file_lock
        host_processes host_socket_diag host_socket_table host_terminal mdutil_config
        mdutil_state subcmd_pd_md_view sim_persist sim_recorder subcmd_list_event
        subcmd_sed_key_file kvlog common_local_time eventd_config eventd_event_cursor eventd_mail
        eventd_watch sim_state_tree subcmd_block_dev)
  list(APPEND KAVRO_LINUX_ONLY_UNIT_TESTS ${CMAKE_SOURCE_DIR}/tests/unit/${test}_test.cc)
endforeach()

# Single cases of files that otherwise apply, left out the same way (a
# gtest filter): zone names, mode bits, /proc, gRPC's Linux reading of
# status codes beyond int32 (its Windows build reads them through a 32-bit
# long), and many concurrent channels of one process under Wine.
set(KAVRO_LINUX_ONLY_UNIT_CASES
  ParseEventDateTest.LocalMidnightWithRollover
  ParseScheduledModeTest.Cases
  SelectionTest.TimeTextIsLocalAndEmptyForZero
  SimPersistModel.ANewStateDirIsOwnerOnly
  SimPersistModel.AnExistingStateDirKeepsItsModeAndForeignFiles
  SimPersistModel.HostTreeAndCatalogue
  SimEvents.ShippedCatalogueMatchesTheTable
  FaultsTest.StatusCodesOverTheWire
  SimGrpc.ConcurrentClients
)
list(JOIN KAVRO_LINUX_ONLY_UNIT_CASES ":" KAVRO_LINUX_ONLY_UNIT_CASES)
