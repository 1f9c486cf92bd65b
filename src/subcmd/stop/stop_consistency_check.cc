#include "common/args.h"
#include "kvapi/daemon.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::stop {
namespace {

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, NoState&) {
  // Exactly one argument, so the read of args[0] below is in range and extra words are refused.
  if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) return kvoutput::SyntaxError(msg);
  if (args[0] != "current_task") {
    return kvoutput::SyntaxError("Unknown task: " + args[0] + " (Expects: current_task)");
  }
  return {};
}

kvoutput::Outcome Run(cli::Command&, NoState&) {
  kvapi::Void reply;
  return kvapi::daemon::CCStopCurrentTask(kvapi::Void(), &reply);
}

}  // namespace

std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd() {
  return NewNounCmd(NounSpec<NoState>{
      .use = "consistency_check current_task",
      .aliases = {"cc"},
      .short_text = "Stop current consistency check task",
      .example = "  # Stop current CC task\n"
                 "     kavroctl stop consistency_check current_task",
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::stop
