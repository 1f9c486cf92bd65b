#include <vector>

#include "common/args.h"
#include "kvapi/daemon.h"
#include "shared/id_space.h"
#include "subcmd/cc_args.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::set {
namespace {

// The arguments, read by the run step.
struct State {
  cli::Args args;
};

// Two arguments are the minimum, the setting and a value, which is what lets Run read args[0]
// unchecked. The words themselves are judged in Run.
kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) return kvoutput::SyntaxError(msg);
  s.args = args;
  return {};
}

kvoutput::Outcome Run(cli::Command&, const State& s) {
  const cli::Args& args = s.args;
  kvapi::Void reply;
  const std::string& setting = args[0];
  if (setting == "excluded_dgs") {
    kvapi::CCSetExcludedDGsRequest request;
    if (!(args.size() == 2 && args[1] == "none")) {
      auto ids = common::ExpandRangeIdListArgs({args.begin() + 1, args.end()},
                                               shared::kFirstDaemonDgId, shared::kLastDaemonDgId);
      if (!ids.Ok()) return ids.Err();
      for (uint32_t id : *ids) request.add_dg_ids(id);
    }
    return kvapi::daemon::CCSetExcludedDGs(request, &reply);
  }
  if (setting == "schedule_mode") {
    auto mode = ParseScheduledMode(args);
    if (!mode.Ok()) return mode.Err();
    kvapi::CCSetScheduleModeRequest request;
    request.set_mode(mode->mode);
    request.set_base_epoch(mode->base_epoch);
    return kvapi::daemon::CCSetScheduleMode(request, &reply);
  }
  if (setting == "policy") {
    auto policy = ParseSetPolicy(args);
    if (!policy.Ok()) return policy.Err();
    kvapi::CCSetPolicyRequest request;
    request.set_policy(*policy);
    return kvapi::daemon::CCSetPolicy(request, &reply);
  }
  return kvoutput::SyntaxError("Unknown consistency check config: " + setting);
}

}  // namespace

std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "consistency_check <schedule_mode|policy|excluded_dgs>",
      .aliases = {"cc"},
      .short_text = "Set consistency check config value",
      .example =
          "  # Set the schedule_mode of consistency check to daily starting from yyyy/mm/dd hh\n"
          "    kavroctl set consistency_check schedule_mode daily 2022/05/01 13\n"
          "\n"
          "  # Set the policy of consistency check to stop_on_error\n"
          "    kavroctl set consistency_check policy stop_on_error\n"
          "\n"
          "  # Excluded DG0, DG1 from consistency check\n"
          "    kavroctl set consistency_check excluded_dgs 0 1\n"
          "\n"
          "  Schedule Modes:\n"
          "\t- off\n"
          "\t- continuously\n"
          "\t- hourly\n"
          "\t- daily\n"
          "\t- weekly\n"
          "\t- monthly\n"
          "\n"
          "  Policies:\n"
          "\t- stop_on_error\n"
          "\t- auto_fix",
      .valid_args = {"schedule_mode", "policy", "excluded_dgs"},
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::set
