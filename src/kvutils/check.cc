/*
 * Checks the daemon and then the output format for a command; the first failure is both printed
 * and returned, so a caller that prints it again would report it twice.
 */
#include "kvutils/check.h"

#include "kvapi/daemon.h"
#include "kvoutput/output.h"

namespace kvutils {

bool CheckKavroServer() { return !kvapi::CheckDaemon(); }

base::Error CommonCheck(cli::Command& cmd, const cli::Args&) {
  if (base::Error err = kvapi::CheckDaemon()) {
    kvoutput::OutputCommandResult(cmd, err);
    return err;
  }
  const std::string& format = kvoutput::FormatSetting();
  if (format == "json" || format == "default") return {};
  base::Error err = kvoutput::GeneralError("output format '" + format + "' not supported");
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

// Only negative numbers give "N/A"; node 0 prints as "0".
std::string NumaNodeStr(int32_t node) { return node < 0 ? "N/A" : std::to_string(node); }

}  // namespace kvutils
