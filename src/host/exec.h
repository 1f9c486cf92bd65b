// Running an external program without a shell and capturing its output.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace host {

struct ProgramOutput {
  std::string output;    // standard output and standard error together
  std::string err_text;  // standard error alone, for callers that need it apart
};

// Runs path with args (argv[0] is path), waits for it and returns what it
// printed; fails when it cannot be started or ends with a failure status.
// When separate_stderr is false, standard error is merged into output.
kv::Result<ProgramOutput> RunProgram(const std::string& path, const std::vector<std::string>& args,
                                     bool separate_stderr = false);

// The first executable called name in the directories of PATH.
std::string LookPath(const std::string& name);

}  // namespace host
