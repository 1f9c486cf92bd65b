#include "common/args.h"
#include "kvapi/daemon.h"
#include "shared/id_space.h"
#include "subcmd/cc_args.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::start {
namespace {

struct State {
  std::string policy_word;
  kvapi::CCStartManualTaskRequest request;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) return kvoutput::SyntaxError(msg);
  if (args[0] != "manual_task") return kvoutput::SyntaxError("only manual_task supported");
  auto ids = common::ExpandRangeIdListArgs({args.begin() + 1, args.end()}, shared::kFirstDaemonDgId,
                                           shared::kLastDaemonDgId);
  if (!ids.Ok()) return kvoutput::SyntaxError("Invalid DG IDs: " + ids.Err().Message());
  auto policy = ParseStartPolicy(s.policy_word);
  if (!policy.Ok()) return policy.Err();
  s.request.Clear();
  for (uint32_t id : *ids) s.request.add_dg_ids(id);
  s.request.set_policy(*policy);
  return {};
}

kvoutput::Outcome Run(cli::Command&, const State& s) {
  kvapi::Void reply;
  return kvapi::daemon::CCStartManualTask(s.request, &reply);
}

}  // namespace

std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "consistency_check manual_task",
      .aliases = {"cc"},
      .short_text = "Start consistency check manually",
      .example = "  # Start CC on DGs 2,3 with policy auto_fix\n"
                 "    kavroctl start consistency_check manual_task -p auto_fix 2 3\n"
                 "\n"
                 "  Policies:\n"
                 "\t- stop_on_error\n"
                 "\t- auto_fix",
      .valid_args = {"manual_task"},
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().String(&st.policy_word, "policy", 'p', "", "Specify CC policy");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::start
