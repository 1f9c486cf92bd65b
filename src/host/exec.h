// Running an external program without a shell and capturing its output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace host {

struct ProgramOutput {
  std::string output;      // standard output and standard error together
  std::string err_text;    // standard error alone, for callers that need it apart
  int exit_status = 0;     // always 0 from RunProgram; see RunProgramAnyStatus
  bool timed_out = false;  // killed at its deadline (RunProgramAnyStatus)
};

using Deadline = std::chrono::steady_clock::time_point;

// Runs path with args (argv[0] is path), waits for it and returns what it
// printed; fails when it cannot be started or ends with a failure status.
// When separate_stderr is false, standard error is merged into output.
base::Result<ProgramOutput> RunProgram(const std::string& path,
                                       const std::vector<std::string>& args,
                                       bool separate_stderr = false);

// Like RunProgram, but a program that ends with a non-zero exit status has
// still answered: its output is returned with the status in exit_status.
// Failing to start it, or its death by a signal, is still an error.
// With a deadline, the program runs in a process group of its own; if it is
// still running then, the group is killed and the result has timed_out set
// (with what it printed so far), so a hung child cannot hold up the caller.
base::Result<ProgramOutput> RunProgramAnyStatus(const std::string& path,
                                                const std::vector<std::string>& args,
                                                bool separate_stderr = false,
                                                std::optional<Deadline> deadline = std::nullopt);

// The first executable called name in the directories of PATH.
std::string LookPath(const std::string& name);

}  // namespace host
