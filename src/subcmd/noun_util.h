// Small steps shared by the noun commands.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace subcmd {

// Pre-run step of the commands that take no positional argument.
base::Error RequireNoArgs(const cli::Args& args);

// The text without its trailing blanks (U+0020 only).
std::string TrimTrailingBlanks(const std::string& text);

}  // namespace subcmd

namespace subcmd {

// Completion of one more ID out of candidates: drops the IDs already typed and
// those not matching the word; asks for no blank after the word when at most
// one candidate was left to choose from.
cli::Completions CompleteRemaining(std::vector<std::string> candidates, const cli::Args& typed,
                                   const std::string& to_complete);

}  // namespace subcmd
