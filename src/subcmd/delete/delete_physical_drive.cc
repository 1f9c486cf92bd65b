#include "subcmd/delete/delete_physical_drive.h"

#include <string>

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "subcmd/noun_util.h"

namespace subcmd::del {

kvoutput::Json ToJson(const PhysicalDriveDeleteResult& r) {
  return {{"SuccessfulPdIds", kvoutput::JsonList(r.SuccessfulPdIds)},
          {"FailedPdIds", kvoutput::JsonList(r.FailedPdIds)}};
}

void PrintPhysicalDriveDeleteResult(cli::Command& cmd, const PhysicalDriveDeleteResult& result) {
  PrintIdStatusLines(cmd, "PD", result.SuccessfulPdIds, result.FailedPdIds);
}

namespace {

// IDs 32 and 33 name the imported bootable PDs, which go away only with their DG.
constexpr uint32_t kMaxPdId = 33;
constexpr uint32_t kFirstImportedPdId = 32;

struct State {
  std::vector<uint32_t> pd_ids;
};

kv::Error Fail(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
    return Fail(cmd, kvoutput::SyntaxError(msg));
  }
  auto ids = common::ExpandRangeIdListArgs(args, 0, kMaxPdId);
  if (!ids.Ok()) {
    return Fail(
        cmd, kvoutput::SyntaxError("Specified PD ID in incorrect format: " + ids.Err().Message()));
  }
  std::string imported;
  for (uint32_t id : *ids) {
    if (id < kFirstImportedPdId) continue;
    if (!imported.empty()) imported += ',';
    imported += std::to_string(id);
  }
  if (!imported.empty()) {
    return Fail(cmd, kvoutput::GeneralError("Cannot delete imported bootable PD: " + imported +
                                            ", please delete the DG directly."));
  }
  st.pd_ids = *ids;
  return {};
}

kv::Error Run(cli::Command& cmd, const State& st) {
  kvapi::PhysicalDriveDeleteRequest request;
  for (uint32_t id : st.pd_ids) request.add_pd_ids(id);
  request.set_replace(false);
  kvapi::PhysicalDriveDeleteReply reply;
  kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::PhysicalDriveDelete, kvapi::GetAPIClient(),
                              request, &reply);
  if (err) return Fail(cmd, err);

  PhysicalDriveDeleteResult result;
  for (const auto& f : reply.failed_pds()) {
    result.FailedPdIds.push_back({f.id(), f.code(), f.error_message()});
  }
  result.SuccessfulPdIds = kvapi::FilterFailedIds(st.pd_ids, reply.failed_pds());
  if (!result.FailedPdIds.empty()) {
    err = kvoutput::CommandPartialError("Failed to delete some PDs.");
  }
  kvoutput::OutputCommandResult(cmd, err, result, PrintPhysicalDriveDeleteResult);
  return err;
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  return CompleteRemaining(kvapi::GetExistPDIDs(), args, to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd() {
  auto st = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "physical_drive <PD_ID>...";
  cmd->aliases = {"pd"};
  cmd->short_text = cmd->long_text = "Delete a physical drive";
  cmd->example =
      "  # Delete PD0\n"
      "    kavroctl delete physical_drive 0\n"
      "\n"
      "  # Delete PD0, 1, 2 and 5\n"
      "    kavroctl delete physical_drive 0-2 5";
  cmd->pre_run = [st](cli::Command& c, const cli::Args& args) { return PreRun(c, args, *st); };
  cmd->run = [st](cli::Command& c, const cli::Args&) { return Run(c, *st); };
  cmd->complete_args = [](cli::Command&, const cli::Args& args, const std::string& to_complete) {
    return Complete(args, to_complete);
  };
  return cmd;
}

}  // namespace subcmd::del
