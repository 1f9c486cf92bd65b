// The root command, the first-argument check and the mapping of a command's
// outcome to the exit status.
#pragma once

#include <cstdint>
#include <memory>

#include "cli/command.h"

namespace app {

std::unique_ptr<cli::Command> NewRootCmd();

// True when the first argument may be handed to the parser; otherwise prints
// the unknown-command line and the root usage.
bool CheckFirstArg(cli::Command& root, const cli::Args& args);

// Runs the command line and ends the process with its exit status.
[[noreturn]] void Execute(cli::Command& root, const cli::Args& args);

// The process exit status of a code: its low eight bits, except that a
// failure never reads as success, so a non-zero code whose low bits are zero
// (256, 512, ...) gives 255.
constexpr int ExitStatus(uint32_t code) {
  const auto low = static_cast<int>(code & 0xff);
  return code != 0 && low == 0 ? 255 : low;
}

// Flushes the output streams and the log, then ends the process at once:
// nothing is torn down, so no gRPC object is destroyed during exit.
[[noreturn]] void Exit(uint32_t code);

// The whole argument list, program path first, for the log line.
void SetCommandLine(int argc, char** argv);

}  // namespace app
