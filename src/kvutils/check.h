// The daemon liveness check and the pre-run hook of the verbs that need the daemon.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command.h"

namespace kvutils {

// True when the daemon process runs and answers Ping with the masked seed.
bool CheckKavroServer();

// Root pre-run hook, daemon liveness, then the --format value.
kv::Error CommonCheck(cli::Command& cmd, const cli::Args& args);

// "N/A" for a negative NUMA node, else the number.
std::string NumaNodeStr(int32_t node);

}  // namespace kvutils
