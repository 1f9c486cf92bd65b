/*
 * Deletes physical drives through one daemon request and reports which of them went and which
 * failed. PreRun expands the arguments, refuses imported bootable PDs and stores the IDs in State;
 * Run sends them and sorts the reply into the two lists of the result. The result feeds both the
 * JSON form and the printed status lines. If some PDs fail, it is still returned, together with a
 * partial error.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "common/args.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "shared/id_space.h"
#include "subcmd/failed_id_status.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::del {
namespace {

// Both lists are always written ([] when empty).
struct PhysicalDriveDeleteResult {
  std::vector<uint32_t> SuccessfulPdIds;
  std::vector<FailedIdStatus> FailedPdIds;
};

kvoutput::Json ToJson(const PhysicalDriveDeleteResult& r) {
  return {{"SuccessfulPdIds", kvoutput::JsonList(r.SuccessfulPdIds)},
          {"FailedPdIds", kvoutput::JsonList(r.FailedPdIds)}};
}

void PrintPhysicalDriveDeleteResult(cli::Command& cmd, const PhysicalDriveDeleteResult& result) {
  PrintIdStatusLines(cmd, "PD", result.SuccessfulPdIds, result.FailedPdIds);
}

struct State {
  std::vector<uint32_t> pd_ids;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) return kvoutput::SyntaxError(msg);
  // The accepted range includes the imported bootable PDs although they cannot be deleted, so that
  // the loop below can name them in a message of its own that points to the DG.
  auto ids =
      common::ExpandRangeIdListArgs(args, shared::kFirstDaemonPdId, shared::kLastImportedBootPdId);
  if (!ids.Ok()) {
    return kvoutput::SyntaxError("Specified PD ID in incorrect format: " + ids.Err().Message());
  }
  std::string imported;
  for (uint32_t id : *ids) {
    // IDs below the first imported bootable one belong in the request; the rest are gathered into
    // a comma-separated list, so the message names all of them at once.
    if (id < shared::kFirstImportedBootPdId) continue;
    if (!imported.empty()) imported += ',';
    imported += std::to_string(id);
  }
  if (!imported.empty()) {
    // A single imported PD refuses the whole command, so the other PDs given with it are not
    // deleted either.
    return kvoutput::GeneralError("Cannot delete imported bootable PD: " + imported +
                                  ", please delete the DG directly.");
  }
  st.pd_ids = *ids;
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  kvapi::PhysicalDriveDeleteRequest request;
  for (uint32_t id : st.pd_ids) request.add_pd_ids(id);
  // The request also has a replace mode; this command sets it to false explicitly.
  request.set_replace(false);
  kvapi::PhysicalDriveDeleteReply reply;
  base::Error err = kvapi::daemon::PhysicalDriveDelete(request, &reply);
  // A failed call carries no outcome per PD, so it ends the command without a result. Past this
  // point err is empty and can take the partial error.
  if (err) return err;

  std::vector<FailedIdStatus> reported;
  for (const auto& f : reply.failed_pds())
    reported.push_back({f.id(), f.code(), f.error_message()});
  // Only what the reply confirms is reported deleted.
  IdOutcomes outcomes = SplitIdOutcomes(st.pd_ids, std::move(reported), "PD");
  PhysicalDriveDeleteResult result;
  result.SuccessfulPdIds = std::move(outcomes.successful);
  result.FailedPdIds = std::move(outcomes.failed);
  // This reads the list in result because the one in outcomes has already been moved from.
  if (!result.FailedPdIds.empty()) {
    err = kvoutput::CommandPartialError("Failed to delete some PDs.");
  }
  return kvoutput::Outcome::Result(cmd, err, std::move(result), PrintPhysicalDriveDeleteResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  return CompleteRemaining(kvapi::GetExistPDIDs(), args, to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "physical_drive <PD_ID>...",
      .aliases = {"pd"},
      .short_text = "Delete a physical drive",
      .example = "  # Delete PD0\n"
                 "    kavroctl delete physical_drive 0\n"
                 "\n"
                 "  # Delete PD0, 1, 2 and 5\n"
                 "    kavroctl delete physical_drive 0-2 5",
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::del
