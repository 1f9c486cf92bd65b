// The daemon liveness check and the pre-run hook of the verbs that need the daemon.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command.h"

namespace kvutils {

// True when root's daemon runs and answers Ping with the masked seed
// (kvapi::CheckDaemon).
bool CheckKavroServer();

// Daemon liveness, then the --format value; the command tree has run the
// root's pre-run hook before it. A daemon's place held by another user than
// root is reported as such, its absence as "KAVRO service is not running".
base::Error CommonCheck(cli::Command& cmd, const cli::Args& args);

// "N/A" for a negative NUMA node, else the number.
std::string NumaNodeStr(int32_t node);

}  // namespace kvutils
