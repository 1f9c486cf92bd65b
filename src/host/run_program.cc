// What running a program means the same on every platform: RunProgram is
// RunProgramAnyStatus with a failure status made an error. Starting,
// draining and waiting are each platform's own (exec.cc, win/exec.cc).
#include <string>
#include <vector>

#include "host/exec.h"

namespace host {

base::Result<ProgramOutput> RunProgram(const std::string& path,
                                       const std::vector<std::string>& args, bool separate_stderr) {
  auto result = RunProgramAnyStatus(path, args, separate_stderr);
  if (result.Ok() && result->exit_status != 0) {
    return base::Error::Plain("exit status " + std::to_string(result->exit_status));
  }
  return result;
}

}  // namespace host
