// The systemd drop-ins that bind mount units to the daemon's service: where
// one lives for a mount point, which existing ones are stale, and writing and
// removing them. Directories are named with systemd's own path escaping, so
// the drop-in applies to the unit systemd generates for the mount point.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace subcmd::update {

// The whole drop-in; only files with exactly this content are ever removed.
inline constexpr std::string_view kDropInContent =
    "[Unit]\nBindsTo=kavro.service\nAfter=kavro.service\n";
inline constexpr std::string_view kDropInDirSuffix = ".mount.d";
inline constexpr std::string_view kDropInFile = "override.conf";

// "mnt-my\x2dvol.mount.d" for /mnt/my-vol; nothing for a path systemd
// cannot name a unit after.
std::optional<std::string> DropInDirName(std::string_view mount_point);

// The mount point a drop-in directory name stands for (the reverse of the
// escaping; a name from before the escaping maps to some other path).
std::string MountPointOfDropInDir(std::string_view dir_name);

// Nothing outside systemd_dir is ever read, written or removed: drop-in
// directories are entries of systemd_dir itself, and a symbolic link (or any
// other file) where a drop-in directory or file should be is left alone when
// cleaning up and refused when writing.

// Removes the drop-ins of exactly our content under systemd_dir (a host path)
// whose directory is not that of one of mount_points, and then their
// directories when empty. Returns their mount points, in directory order.
// Failures to read or delete leave that drop-in alone.
std::vector<std::string> RemoveStaleDropIns(const std::string& systemd_dir,
                                            const std::vector<std::string>& mount_points);

// Writes the drop-in of each mount point (directory 0755, file 0644,
// replaced atomically). Returns one entry per mount point, in order: no
// error when its drop-in is in place, else why it is not.
std::vector<base::Error> WriteDropIns(const std::string& systemd_dir,
                                      const std::vector<std::string>& mount_points);

}  // namespace subcmd::update
