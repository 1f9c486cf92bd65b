// The command line of kavro-metrics and check_kavro: a few options, each
// with its value in the next word or after "=".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace monitor {

struct ToolArgs {
  std::optional<std::string> daemon_port;
  std::optional<std::string> output;  // -o FILE (kavro-metrics only)
  bool help = false;
};

// args without the program name. allow_output admits -o/--output.
kv::Result<ToolArgs> ParseToolArgs(const std::vector<std::string>& args, bool allow_output);

}  // namespace monitor
