#pragma once

#include "cli/command.h"

namespace subcmd::completion {

// The long help: how to load the script into each shell.
extern const char* const kLoadingHowTo;

// Makes the verb table's row runnable: one argument, the shell.
void MakeCompletionCmd(cli::Command& cmd);

}  // namespace subcmd::completion
