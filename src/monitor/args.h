// The command line of kavro-metrics and check_kavro: a few options, each
// with its value in the next word or after "=".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace monitor {

enum class Tool { kMetrics, kCheck };

struct ToolArgs {
  std::optional<std::string> daemon_port;
  std::optional<std::string> output;    // -o FILE (kavro-metrics only)
  unsigned timeout_seconds = 0;         // -t; the tool's default when not given
  std::optional<std::string> warning;   // -w (check_kavro only)
  std::optional<std::string> critical;  // -c (check_kavro only)
  bool help = false;
  bool version = false;
};

// The default time-outs: check_kavro's is the monitoring plugins' usual 10
// s; kavro-metrics' stays well inside its unit's 50 s, so that it still
// writes kavro_up 0 before systemd would kill it.
inline constexpr unsigned kCheckTimeout = 10;
inline constexpr unsigned kMetricsTimeout = 30;
inline constexpr unsigned kMaxTimeout = 3600;

// args without the program name.
base::Result<ToolArgs> ParseToolArgs(const std::vector<std::string>& args, Tool tool);

}  // namespace monitor
