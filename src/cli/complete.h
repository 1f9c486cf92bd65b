// Dynamic shell completion: the hidden "__complete" request the generated
// scripts send, and the scripts themselves.
#pragma once

#include <functional>
#include <string>

#include "cli/command.h"

namespace cli {

inline constexpr const char* kCompleteCmd = "__complete";
inline constexpr const char* kCompleteNoDescCmd = "__completeNoDesc";

// Runs after the flags of the completed command are parsed and before any
// completion function, so those functions see the flags' values.
// Runs before anything is offered; its failure ends the completion with the
// error directive.
using PrepareFn = std::function<base::Error(Command& cmd)>;

// words: the command-line words after the program name, the last being the
// (possibly empty) word under the cursor.
Completions Complete(Command& root, const Args& words, const PrepareFn& prepare);

// One candidate per line, then ":<directive>".
std::string FormatCompletions(const Completions& c, bool with_descriptions);

// Completion scripts for bash, zsh and fish; empty for another shell.
std::string CompletionScript(const std::string& shell, const std::string& program);

}  // namespace cli
