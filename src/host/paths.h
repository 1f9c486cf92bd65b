// Every fixed host location the tool reads or writes, in one table, and the
// host-root seam: with KAVRO_HOST_ROOT set and not empty, each such path is
// resolved under that directory so tests run against fixture trees. /proc is
// never redirected. Root uses a host root only after CheckHostRoot passed.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace host {

// The daemon's executable base name, as the process check compares it.
inline constexpr std::string_view kDaemonProcessName = "kavro_server";

// Fixed locations on a Linux host (before the host-root seam is applied).
namespace fixed {
inline constexpr std::string_view kInstallDir = "/opt/vantrel";
inline constexpr std::string_view kDaemonExecutable = "/opt/vantrel/bin/kavro_server";
inline constexpr std::string_view kLogFile = "/opt/vantrel/logs/kavroctl.log";
inline constexpr std::string_view kEventCatalogue = "/opt/vantrel/l10n/en-us.json";
inline constexpr std::string_view kDaemonConfig = "/etc/kavro/kavro.conf";
inline constexpr std::string_view kMDConfig = "/etc/kavro/kavro_md.conf";
inline constexpr std::string_view kMDLock = "/var/lock/kavro_md.lock";
inline constexpr std::string_view kSystemdDir = "/etc/systemd/system";
inline constexpr std::string_view kFstab = "/etc/fstab";
inline constexpr std::string_view kPasswd = "/etc/passwd";  // user names in messages
// kavro-eventd's configuration, hooks and saved state.
inline constexpr std::string_view kEventdConfig = "/etc/kavro/eventd.conf";
inline constexpr std::string_view kEventdHookDir = "/etc/kavro/eventd.d";
inline constexpr std::string_view kEventdStateDir = "/var/lib/kavro-eventd";
}  // namespace fixed

inline constexpr const char* kHostRootEnv = "KAVRO_HOST_ROOT";

// The host root directory, empty for the real host. As root it is the
// canonical path of the tree that CheckHostRoot judged.
std::string HostRoot();

// Whether the host root may be used. As root (effective uid 0) a tree
// another user could change would let that user choose what root writes
// and runs, so it must be a directory owned by root and writable by no one
// else, and so must every directory above it (as OpenSSH judges
// authorized_keys), except that those above may be sticky directories of
// root's such as /tmp. Code 9 naming the directory that fails. Other users
// are not checked: the tree can do no more than they can themselves.
base::Error CheckHostRoot();

// The check above for any directory; *canonical gets its path with every
// symbolic link resolved (what was checked). Errors are plain.
base::Error CheckTrustedTree(const std::string& dir, std::string* canonical);

// The platform's own spelling of a fixed location: the path itself on Linux;
// on Windows the installation's files under %ProgramFiles%\Vantrel (see
// host/win/host_path.cc), the rest unchanged.
std::string HostPath(std::string_view absolute_path);

// An absolute host path: under the host root when one is set (a fixture tree
// is laid out by the Linux paths on every platform), else HostPath.
std::string Resolve(std::string_view absolute_path);

}  // namespace host
