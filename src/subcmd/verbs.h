// The commands directly under the root, one row each in verbs.cc: the verbs,
// each with its texts, aliases, pre-run hook and nouns, and the two commands
// that run by themselves, version and completion.
#pragma once

#include <memory>
#include <vector>

#include "cli/command.h"

namespace subcmd {

// Builds every row of the table, in registration order, ready to add under
// the root.
std::vector<std::unique_ptr<cli::Command>> NewVerbCmds();

}  // namespace subcmd
