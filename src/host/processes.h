// The running processes of the host, read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct ProcessOwner {
  pid_t pid = 0;
  uint32_t uid = 0;  // effective
};

// The processes whose executable's base name is name, as a daemon check needs
// them: the first one that runs as root, or else one of another user.
struct NamedProcesses {
  bool listed = true;  // false when the process list could not be read
  std::optional<ProcessOwner> root;
  std::optional<ProcessOwner> other;
  bool Any() const { return root || other; }
};

// Looks in PID order, lowest first, where a service started at boot is, and
// stops at the first process of root's. A process costs one system call when
// its executable is another's; kernel threads have none.
NamedProcesses FindProcesses(std::string_view name);

// The effective user ID in the text of /proc/PID/status.
std::optional<uint32_t> EffectiveUidInStatus(std::string_view status);

}  // namespace host
