#include "subcmd/stop/stop_consistency_check.h"

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"

namespace subcmd::stop {
namespace {

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args) {
  if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
    return Report(cmd, kvoutput::SyntaxError(msg));
  }
  if (args[0] != "current_task") {
    return Report(cmd,
                  kvoutput::SyntaxError("Unknown task: " + args[0] + " (Expects: current_task)"));
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "consistency_check current_task";
  cmd->aliases = {"cc"};
  cmd->short_text = cmd->long_text = "Stop current consistency check task";
  cmd->example =
      "  # Stop current CC task\n"
      "     kavroctl stop consistency_check current_task";
  cmd->pre_run = PreRun;
  cmd->run = [](cli::Command& c, const cli::Args&) {
    kvapi::Void reply;
    return Report(c, kvapi::Call(&kvapi::KavroAPI::Stub::CCStopCurrentTask, kvapi::GetAPIClient(),
                                 kvapi::Void(), &reply));
  };
  return cmd;
}

}  // namespace subcmd::stop
