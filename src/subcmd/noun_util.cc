#include "subcmd/noun_util.h"

#include "kvoutput/output.h"

namespace subcmd {

kv::Error RequireNoArgs(cli::Command& cmd, const cli::Args& args) {
  if (args.empty()) return {};
  kv::Error err = kvoutput::SyntaxError("Requires no argument");
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

std::string TrimTrailingBlanks(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

}  // namespace subcmd
