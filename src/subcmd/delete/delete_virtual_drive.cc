/*
 * Deletes virtual drives of one daemon-managed drive group. ParseDeleteVirtualDriveArgs takes the
 * DG ID from the first argument and the VD IDs from the rest; PreRun keeps its answer in State
 * next to the force flag, and Run sends it all in one request and builds the result from the
 * reply. Shell completion follows the same layout, offering DG IDs first and then the VDs of the
 * chosen DG.
 */
#include "subcmd/delete/delete_virtual_drive.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "base/parse_int.h"
#include "base/quote.h"
#include "common/args.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "shared/id_space.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::del {

kvoutput::Json ToJson(const DeleteVirtualDriveResult& r) {
  return {{"DgId", r.DgId},
          {"SuccessfulVdIds", kvoutput::JsonList(r.SuccessfulVdIds)},
          {"FailedVdIds", kvoutput::JsonList(r.FailedVdIds)}};
}

void PrintDeleteVirtualDriveResult(cli::Command& cmd, const DeleteVirtualDriveResult& result) {
  PrintIdStatusLines(cmd, "DG" + std::to_string(result.DgId) + "/VD", result.SuccessfulVdIds,
                     result.FailedVdIds);
}

base::Result<DeleteVirtualDriveArgs> ParseDeleteVirtualDriveArgs(
    const std::vector<std::string>& args) {
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
    return kvoutput::SyntaxError(msg);
  }
  auto dg_id = base::ParseInt(args[0], shared::kDgIdArgBits);
  // The request carries the DG ID unsigned: a negative one would reach the
  // daemon as a huge number, so it is refused like any other out of range.
  if (dg_id.Ok() && *dg_id < 0) {
    dg_id = base::Error::Plain("parsing " + base::Quote(args[0]) + ": value out of range");
  }
  if (!dg_id.Ok()) {
    return kvoutput::SyntaxError("Specified DG ID incorrect format: " + dg_id.Err().Message());
  }
  // MD-backed DGs' VDs go only with the DG.
  if (shared::IsMDBacked(shared::IdKind::kDg, *dg_id)) {
    // This comes before the VD IDs are parsed, so for an MD-backed DG the user is pointed to
    // deleting the DG even when the VD list is malformed.
    return kvoutput::GeneralError("Cannot delete imported VD(s). Please delete the DG directly.");
  }
  // The first argument is the DG ID and must stay out of the VD list. MinArgs above ensures that
  // at least one argument follows it.
  auto vd_ids =
      common::ParseRangedStr2Uint32(std::vector<std::string>(args.begin() + 1, args.end()));
  if (!vd_ids.Ok()) {
    return kvoutput::SyntaxError("Specified VD ID in incorrect format: " + vd_ids.Err().Message());
  }
  DeleteVirtualDriveArgs out;
  // Negative values were refused above, so the cast cannot turn one into a huge ID.
  out.dg_id = static_cast<uint32_t>(*dg_id);
  out.vd_ids = *vd_ids;
  // The arguments "0-2 5" expand to 0, 1, 2, 5 and leave here as 5, 2, 1, 0. Run adds them to the
  // request in this order.
  std::sort(out.vd_ids.begin(), out.vd_ids.end(), std::greater<>());
  return out;
}

namespace {

struct State {
  // Bound to the --force flag, while parsed is filled by PreRun; Run reads both.
  bool force = false;
  DeleteVirtualDriveArgs parsed;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  auto parsed = ParseDeleteVirtualDriveArgs(args);
  if (!parsed.Ok()) return parsed.Err();
  st.parsed = *parsed;
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  kvapi::VirtualDriveDeleteRequest request;
  request.set_dg_id(st.parsed.dg_id);
  for (uint32_t id : st.parsed.vd_ids) request.add_vd_ids(id);
  request.set_force(st.force);
  kvapi::VirtualDriveDeleteReply reply;
  base::Error err = kvapi::daemon::VirtualDriveDelete(request, &reply);
  // Without a usable reply no VD can be listed as deleted or failed, so only the error is
  // returned.
  if (err) return err;

  DeleteVirtualDriveResult result;
  result.DgId = st.parsed.dg_id;
  for (const auto& f : reply.failed_vds()) {
    result.FailedVdIds.push_back({f.id(), f.code(), f.error_message()});
  }
  // What remains of the requested IDs without the failed ones counts as deleted, so this needs the
  // same ID list that was sent.
  result.SuccessfulVdIds = kvapi::FilterFailedIds(st.parsed.vd_ids, reply.failed_vds());
  if (!result.FailedVdIds.empty())
    err = kvoutput::CommandPartialError("Failed to delete some VDs.");
  return kvoutput::Outcome::Result(cmd, err, std::move(result), PrintDeleteVirtualDriveResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  const std::vector<std::string> dg_ids = kvapi::GetExistDGIDs();
  if (args.empty()) {
    // With no argument complete yet, the word being typed is the DG ID.
    return {common::GetAllMatchedPrefix(dg_ids, to_complete), cli::kDirectiveNoFileComp};
  }
  // VDs are looked up only for a DG that exists; for an unknown one there are no suggestions.
  if (std::find(dg_ids.begin(), dg_ids.end(), args[0]) == dg_ids.end()) {
    return {{}, cli::kDirectiveNoSpace};
  }
  uint32_t dg_id = 0;
  const std::string& text = args[0];
  // The lookup needs a number. Text that does not start with digits, or a value beyond 32 bits,
  // gives no suggestions instead of a wrong DG.
  if (std::from_chars(text.data(), text.data() + text.size(), dg_id).ec != std::errc()) {
    return {{}, cli::kDirectiveNoSpace};
  }
  // The DG ID is left out of the list passed on, since the helper would otherwise take it for a VD
  // ID already given: in "0 0" the first 0 is a DG and the second a VD.
  return CompleteRemaining(kvapi::GetExistVDIDs(dg_id),
                           std::vector<std::string>(args.begin() + 1, args.end()), to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteVirtualDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "virtual_drive <DG_ID> <VD_ID>...",
      .aliases = {"vd"},
      .short_text = "Delete a virtual drive",
      .example = "  # Delete VD0 in DG0\n"
                 "    kavroctl delete virtual_drive 0 0\n"
                 "\n"
                 "  # Delete VD0,1,2 and 5 in DG0\n"
                 "    kavroctl delete virtual_drive 0 0-2 5",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().Bool(&st.force, "force", 'f', false, "Delete VD forcibly");
          },
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::del
