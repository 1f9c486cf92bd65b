// The hook programs: every executable file in the hook directory, in name
// order, run for each notification with its variables. A hook root could
// not have written alone (not owned by root, writable by its group or by
// others, a symbolic link, in a directory that is not root's alone) is
// refused and never run.
#pragma once

#include <string>
#include <vector>

#include "eventd/notification.h"

namespace eventd {

struct HookScan {
  std::vector<std::string> hooks;    // paths, in name order
  std::vector<std::string> refused;  // one line each: the path and why
};

// Reads dir. A missing directory holds no hooks. Names starting with a dot,
// ending in "~", or holding ".dpkg-" or ".ucf-" (editor and package
// leftovers) are not hooks, nor are files without an execute bit.
HookScan ScanHooks(const std::string& dir);

// The environment a hook gets: a fixed PATH and the KAVRO_* variables.
std::vector<std::string> HookEnvironment(const Notification& n, const std::string& host);

}  // namespace eventd
