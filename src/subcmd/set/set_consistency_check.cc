#include "subcmd/set/set_consistency_check.h"

#include <vector>

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "subcmd/cc_args.h"

namespace subcmd::set {
namespace {

// The ID bounds of the daemon's drive groups.
constexpr uint32_t kMinDgId = 0;
constexpr uint32_t kMaxDgId = 3;

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args) {
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
    return Report(cmd, kvoutput::SyntaxError(msg));
  }
  return {};
}

kv::Error Run(cli::Command& cmd, const cli::Args& args) {
  kvapi::KavroAPI::Stub* client = kvapi::GetAPIClient();
  kvapi::Void reply;
  const std::string& setting = args[0];
  if (setting == "excluded_dgs") {
    kvapi::CCSetExcludedDGsRequest request;
    if (!(args.size() == 2 && args[1] == "none")) {
      auto ids = common::ExpandRangeIdListArgs({args.begin() + 1, args.end()}, kMinDgId, kMaxDgId);
      if (!ids.Ok()) return Report(cmd, ids.Err());
      for (uint32_t id : *ids) request.add_dg_ids(id);
    }
    return Report(cmd,
                  kvapi::Call(&kvapi::KavroAPI::Stub::CCSetExcludedDGs, client, request, &reply));
  }
  if (setting == "schedule_mode") {
    auto mode = ParseScheduledMode(args);
    if (!mode.Ok()) return Report(cmd, mode.Err());
    kvapi::CCSetScheduleModeRequest request;
    request.set_mode(mode->mode);
    request.set_base_epoch(mode->base_epoch);
    return Report(cmd,
                  kvapi::Call(&kvapi::KavroAPI::Stub::CCSetScheduleMode, client, request, &reply));
  }
  if (setting == "policy") {
    auto policy = ParseSetPolicy(args);
    if (!policy.Ok()) return Report(cmd, policy.Err());
    kvapi::CCSetPolicyRequest request;
    request.set_policy(*policy);
    return Report(cmd, kvapi::Call(&kvapi::KavroAPI::Stub::CCSetPolicy, client, request, &reply));
  }
  return Report(cmd, kvoutput::SyntaxError("Unknown consistency check config: " + setting));
}

}  // namespace

std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "consistency_check <schedule_mode|policy|excluded_dgs>";
  cmd->aliases = {"cc"};
  cmd->short_text = cmd->long_text = "Set consistency check config value";
  cmd->example =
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
      "\t- auto_fix";
  cmd->valid_args = {"schedule_mode", "policy", "excluded_dgs"};
  cmd->pre_run = PreRun;
  cmd->run = Run;
  return cmd;
}

}  // namespace subcmd::set
