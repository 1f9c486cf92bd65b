// kavro-eventd's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace eventd {

struct Args {
  std::optional<std::string> config;  // --config FILE
  std::optional<std::string> daemon_port;
  bool oneshot = false;
  bool test = false;
  bool help = false;
};

extern const char* const kUsage;

// args without the program name; a value in the next word or after "=".
base::Result<Args> ParseArgs(const std::vector<std::string>& args);

}  // namespace eventd
