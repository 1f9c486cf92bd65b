// Small steps shared by the noun commands.
#pragma once

#include <string>

#include "cli/command.h"

namespace subcmd {

// Pre-run step of the commands that take no positional argument.
kv::Error RequireNoArgs(cli::Command& cmd, const cli::Args& args);

// The text without its trailing blanks (U+0020 only).
std::string TrimTrailingBlanks(const std::string& text);

}  // namespace subcmd
