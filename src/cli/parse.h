// Finding the command a command line names and parsing its flags.
#pragma once

#include <optional>

#include "cli/command.h"

namespace cli {

// Walks down from root along the words that name subcommands (by name or
// alias), skipping flags and their values; returns the command and the
// arguments left for it.
std::pair<Command*, Args> FindCommand(Command& root, const Args& args);

// Parses cmd's flags out of args, storing their values; returns the
// positional arguments, or the first flag error.
struct ParsedArgs {
  Args positional;
  std::optional<FlagError> error;
};
ParsedArgs ParseFlags(Command& cmd, const Args& args);

}  // namespace cli
