#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/attr_table.h"
#include "common/complete_attr.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "shared/id_space.h"
#include "subcmd/failed_id_status.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::edit {
namespace {

// A list stays absent (JSON null) until it gets its first entry.
struct EditPhysicalDriveResult {
  std::optional<std::vector<uint32_t>> SuccessfulPdIds;
  std::optional<std::vector<FailedIdStatus>> FailedPdIds;
};

kvoutput::Json ToJson(const EditPhysicalDriveResult& r) {
  return {{"SuccessfulPdIds", kvoutput::JsonList(r.SuccessfulPdIds)},
          {"FailedPdIds", kvoutput::JsonList(r.FailedPdIds)}};
}

void PrintEditPhysicalDriveResult(cli::Command& cmd, const EditPhysicalDriveResult& result) {
  // The printer takes plain vectors, so an absent list is passed as an empty one.
  PrintIdStatusLines(cmd, "PD", result.SuccessfulPdIds.value_or(std::vector<uint32_t>{}),
                     result.FailedPdIds.value_or(std::vector<FailedIdStatus>{}));
}

constexpr const char* kHotspare = "hotspare";

// Returned by value because callers change their copy: PreRun and Complete pass it to
// ReplaceExistIDs, while the help text uses it with the <DG_ID> placeholder still in place.
common::AttrTable AttrTable() {
  return {{"marker", {"offline", "online", "bad", "good"}},
          {kHotspare, {"none", "global", "<DG_ID>"}},
          {"locating", {"start", "stop"}}};
}

// Filled by the pre-run step for the run step.
struct State {
  std::vector<uint32_t> pd_ids;
  std::string attr;
  // The same text goes to each drive; for hotspare it may be a comma-joined list of DG IDs.
  std::string value;
};

// The value to send for "hotspare": drive-group IDs joined with ",", or the
// word as typed. Returns a rejection message, empty when accepted.
std::string HotspareValue(const common::AttrTable& table, const cli::Args& args,
                          std::string& value) {
  const std::vector<std::string> values(args.begin() + 2, args.end());
  auto ids =
      common::ExpandRangeIdListArgs(values, shared::kFirstDaemonDgId, shared::kLastDaemonDgId);
  if (!ids.Ok()) return common::CheckValidAttr(table, {args[1], args[2]});
  std::string joined;
  for (uint32_t id : *ids) {
    const std::string text = std::to_string(id);
    if (std::string msg = common::CheckValidAttr(table, {kHotspare, text}); !msg.empty()) {
      return msg;
    }
    if (!joined.empty()) joined += ',';
    joined += text;
  }
  value = joined;
  return "";
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 3); !msg.empty()) return kvoutput::SyntaxError(msg);
  auto ids = common::ExpandRangeIdList(args[0], shared::kFirstDaemonPdId, shared::kLastDaemonPdId);
  if (!ids.Ok()) {
    return kvoutput::SyntaxError("Specified PD ID incorrect format: " + ids.Err().Message());
  }
  common::AttrTable table = AttrTable();
  common::ReplaceExistIDs(table, kvapi::GetExistDGIDs(), {});
  st.pd_ids = *ids;
  st.attr = args[1];
  st.value = args[2];
  const std::string msg = args[1] == kHotspare ? HotspareValue(table, args, st.value)
                                               : common::CheckValidAttr(table, {args[1], args[2]});
  if (!msg.empty()) return kvoutput::SyntaxError(msg);
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  EditPhysicalDriveResult result;
  // One deadline for all the calls together.
  const kvapi::Deadline deadline = kvapi::CallDeadline();
  for (uint32_t id : st.pd_ids) {
    kvapi::PhysicalDriveEditRequest request;
    request.set_pd_id(static_cast<int32_t>(id));
    request.set_attr(st.attr);
    request.set_val(st.value);
    kvapi::PhysicalDriveEditReply reply;
    base::Error err = kvapi::daemon::PhysicalDriveEdit(request, &reply, deadline);
    if (err) {
      const auto [code, message] = kvoutput::ExtractCodeMessage(err);
      if (!result.FailedPdIds) result.FailedPdIds.emplace();
      result.FailedPdIds->push_back({id, code, message});
    } else {
      if (!result.SuccessfulPdIds) result.SuccessfulPdIds.emplace();
      result.SuccessfulPdIds->push_back(id);
    }
  }
  base::Error err;
  if (result.FailedPdIds) err = kvoutput::CommandPartialError("Failed to edit some PDs.");
  return kvoutput::Outcome::Result(cmd, err, std::move(result), PrintEditPhysicalDriveResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(kvapi::GetExistPDIDs(), to_complete),
            cli::kDirectiveNoFileComp};
  }
  common::AttrTable table = AttrTable();
  common::ReplaceExistIDs(table, kvapi::GetExistDGIDs(), {});
  // The PD ID argument is left out, since the table starts at the attribute.
  common::AttrCompletion c = common::CompleteValidAttr(
      table, std::vector<std::string>(args.begin() + 1, args.end()), to_complete);
  return {c.candidates, c.directive};
}

}  // namespace

std::unique_ptr<cli::Command> NewEditPhysicalDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "physical_drive <PD_ID> <Attribute> <Value>",
      .aliases = {"pd"},
      .short_text = "Edit physical drive setting",
      .example = "  # Manually mark PD0 state to offline\n"
                 "    kavroctl edit pd 0 marker offline\n"
                 "\n"
                 "  # Manually mark PD0 a bad drive\n"
                 "    kavroctl edit pd 0 marker bad\n"
                 "\n"
                 "  # Set PD0 as a global hostspare\n"
                 "    kavroctl edit pd 0 hotspare global\n"
                 "\n"
                 "  # Set PD0 as the hotspare for DG0, DG1 and DG2\n"
                 "    kavroctl edit pd 0 hotspare 0-1 2\n"
                 "\n"
                 "  # Start locating PD0\n"
                 "    kavroctl edit pd 0 locating start\n" +
                 common::GenerateValidAttrStr(AttrTable()),
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::edit
