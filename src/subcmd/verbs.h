// The verbs of the command line, each with its texts, aliases, pre-run hook
// and nouns, in registration order.
#pragma once

#include <memory>
#include <vector>

#include "cli/command.h"

namespace subcmd {

// Builds every verb, version and completion, ready to add under the root.
std::vector<std::unique_ptr<cli::Command>> NewTopLevelCmds();

}  // namespace subcmd
