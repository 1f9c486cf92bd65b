/*
 * Deletes drive groups of two kinds: the daemon's in one batched request, the MD-backed ones one
 * at a time through mdutil. PreRun expands the arguments into State, then Run supplies the two
 * deleters to DeleteDriveGroups, which splits the IDs, runs the daemon part first and merges the
 * failures into one result. Failures of single DGs become a partial error that travels with the
 * result, while a failed daemon call gives an error and no result.
 */
#include "subcmd/delete/delete_drive_group.h"

#include <string>

#include "common/args.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::del {

kvoutput::Json ToJson(const DeleteDriveGroupResult& r) {
  return {{"SuccessfulDgIds", kvoutput::JsonList(r.SuccessfulDgIds)},
          {"FailedDgIds", kvoutput::JsonList(r.FailedDgIds)}};
}

void PrintDeleteDriveGroupResult(cli::Command& cmd, const DeleteDriveGroupResult& result) {
  PrintIdStatusLines(cmd, "DG", result.SuccessfulDgIds, result.FailedDgIds);
}

base::Result<DeleteDriveGroupResult> DeleteDriveGroups(const std::vector<uint32_t>& ids,
                                                       const DriveGroupDeleters& deleters) {
  std::vector<uint32_t> daemon_ids;
  std::vector<uint32_t> md_ids;
  // Each ID lands in exactly one list, and the order given by the caller is kept within each.
  for (uint32_t id : ids)
    (shared::IsMDBacked(shared::IdKind::kDg, id) ? md_ids : daemon_ids).push_back(id);

  // Daemon failures first, in reply order, then the MD-backed ones.
  google::protobuf::RepeatedPtrField<kvapi::FailedIDStatus> failed;
  // When there are only MD-backed IDs the daemon is not called at all, so an unreachable daemon
  // cannot end the command here.
  if (!daemon_ids.empty()) {
    kvapi::DriveGroupDeleteReply reply;
    if (base::Error err = deleters.daemon(daemon_ids, &reply)) return err;
    failed = reply.failed_dgs();
  }
  for (uint32_t id : md_ids) {
    // A failed removal is recorded and the loop goes on: if the first of two MD-backed DGs fails,
    // the second is still tried and only the first is added to the failures.
    base::Error err = deleters.md(id);
    if (!err) continue;
    const auto [code, message] = kvoutput::ExtractCodeMessage(err);
    kvapi::FailedIDStatus* f = failed.Add();
    f->set_id(id);
    f->set_code(code);
    f->set_error_message(message);
  }

  DeleteDriveGroupResult result;
  // Success is derived, not reported: it is what remains of ids without the failed ones. So failed
  // has to be complete, with both daemon and MD entries, before this line.
  result.SuccessfulDgIds = kvapi::FilterFailedIds(ids, failed);
  for (const auto& f : failed) result.FailedDgIds.push_back({f.id(), f.code(), f.error_message()});
  return result;
}

namespace {

struct State {
  std::vector<uint32_t> dg_ids;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) return kvoutput::SyntaxError(msg);
  // An argument list such as "0-2 5" becomes 0, 1, 2, 5. A bad list is refused here, before any DG
  // is deleted.
  auto ids =
      common::ExpandRangeIdListArgs(args, shared::kFirstDaemonDgId, shared::kLastDeletableDgId);
  if (!ids.Ok()) return kvoutput::SyntaxError("Specified DG ID incorrect: " + ids.Err().Message());
  st.dg_ids = *ids;
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  DriveGroupDeleters deleters;
  deleters.daemon = [](const std::vector<uint32_t>& ids, kvapi::DriveGroupDeleteReply* reply) {
    kvapi::DriveGroupDeleteRequest request;
    for (uint32_t id : ids) request.add_dg_ids(id);
    return kvapi::daemon::DriveGroupDelete(request, reply);
  };
  deleters.md = [](uint32_t id) { return mdutil::DeleteDG(id); };
  auto result = DeleteDriveGroups(st.dg_ids, deleters);
  if (!result.Ok()) return result.Err();
  base::Error err;
  // The failure list has to be checked before the result is moved into the outcome below.
  if (!result->FailedDgIds.empty())
    err = kvoutput::CommandPartialError("Failed to delete some DGs.");
  return kvoutput::Outcome::Result(cmd, err, std::move(*result), PrintDeleteDriveGroupResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  return CompleteRemaining(kvapi::GetExistDGIDs(), args, to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteDriveGroupCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "drive_group <DG_ID>...",
      .aliases = {"dg"},
      .short_text = "Delete a drive group",
      .example = "  # Delete DG0\n"
                 "    kavroctl delete drive_group 0\n"
                 "\n"
                 "  # Delete DG0,1,2 and 5\n"
                 "    kavroctl delete drive_group 0-2 5",
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::del
