#include "subcmd/start/start_consistency_check.h"

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "subcmd/cc_args.h"

namespace subcmd::start {
namespace {

constexpr uint32_t kMinDgId = 0;
constexpr uint32_t kMaxDgId = 3;

struct State {
  std::string policy_word;
  kvapi::CCStartManualTaskRequest request;
};

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& s) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
    return Report(cmd, kvoutput::SyntaxError(msg));
  }
  if (args[0] != "manual_task") {
    return Report(cmd, kvoutput::SyntaxError("only manual_task supported"));
  }
  auto ids = common::ExpandRangeIdListArgs({args.begin() + 1, args.end()}, kMinDgId, kMaxDgId);
  if (!ids.Ok()) {
    return Report(cmd, kvoutput::SyntaxError("Invalid DG IDs: " + ids.Err().Message()));
  }
  auto policy = ParseStartPolicy(s.policy_word);
  if (!policy.Ok()) return Report(cmd, policy.Err());
  s.request.Clear();
  for (uint32_t id : *ids) s.request.add_dg_ids(id);
  s.request.set_policy(*policy);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd() {
  auto state = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "consistency_check manual_task";
  cmd->aliases = {"cc"};
  cmd->short_text = cmd->long_text = "Start consistency check manually";
  cmd->example =
      "  # Start CC on DGs 2,3 with policy auto_fix\n"
      "    kavroctl start consistency_check manual_task -p auto_fix 2 3\n"
      "\n"
      "  Policies:\n"
      "\t- stop_on_error\n"
      "\t- auto_fix";
  cmd->valid_args = {"manual_task"};
  cmd->Flags().String(&state->policy_word, "policy", 'p', "", "Specify CC policy");
  cmd->pre_run = [state](cli::Command& c, const cli::Args& args) {
    return PreRun(c, args, *state);
  };
  cmd->run = [state](cli::Command& c, const cli::Args&) {
    kvapi::Void reply;
    return Report(c, kvapi::Call(&kvapi::KavroAPI::Stub::CCStartManualTask, kvapi::GetAPIClient(),
                                 state->request, &reply));
  };
  return cmd;
}

}  // namespace subcmd::start
