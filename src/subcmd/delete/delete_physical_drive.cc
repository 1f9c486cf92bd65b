#include "subcmd/delete/delete_physical_drive.h"

#include <string>

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "shared/id_space.h"
#include "subcmd/noun.h"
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

struct State {
  std::vector<uint32_t> pd_ids;
};

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
    return ReportError(cmd, kvoutput::SyntaxError(msg));
  }
  auto ids = common::ExpandRangeIdListArgs(args, kvshared::kFirstDaemonPdId,
                                           kvshared::kLastImportedBootPdId);
  if (!ids.Ok()) {
    return ReportError(
        cmd, kvoutput::SyntaxError("Specified PD ID in incorrect format: " + ids.Err().Message()));
  }
  std::string imported;
  for (uint32_t id : *ids) {
    if (id < kvshared::kFirstImportedBootPdId) continue;
    if (!imported.empty()) imported += ',';
    imported += std::to_string(id);
  }
  if (!imported.empty()) {
    return ReportError(cmd, kvoutput::GeneralError("Cannot delete imported bootable PD: " +
                                                   imported + ", please delete the DG directly."));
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
  if (err) return ReportError(cmd, err);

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
  NounSpec<State> spec;
  spec.use = "physical_drive <PD_ID>...";
  spec.aliases = {"pd"};
  spec.short_text = "Delete a physical drive";
  spec.example =
      "  # Delete PD0\n"
      "    kavroctl delete physical_drive 0\n"
      "\n"
      "  # Delete PD0, 1, 2 and 5\n"
      "    kavroctl delete physical_drive 0-2 5";
  spec.pre_run = PreRun;
  spec.run = Run;
  spec.complete = Complete;
  return NewNounCmd(std::move(spec));
}

}  // namespace subcmd::del
