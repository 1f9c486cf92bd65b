#include <string>

#include "base/parse_int.h"
#include "common/args.h"
#include "common/attr_table.h"
#include "common/complete_attr.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::edit {
namespace {

// The attributes of a DG that can be edited, with the values each accepts.
const common::AttrTable& DriveGroupAttrTable() {
  static const common::AttrTable table = {{"rebuild_speed", {"low", "normal", "high"}},
                                          {"locating", {"start", "stop"}},
                                          {"rescue_mode", {"on"}},
                                          {"marker", {"forced_online"}}};
  return table;
}

struct State {
  kvapi::DriveGroupEditRequest request;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) return kvoutput::SyntaxError(msg);
  auto dg_id = base::ParseInt(args[0], 32);
  if (!dg_id.Ok()) {
    return kvoutput::SyntaxError("Specified DG ID incorrect format: " + dg_id.Err().Message());
  }
  if (std::string msg = common::CheckValidAttr(DriveGroupAttrTable(), {args[1], args[2]});
      !msg.empty()) {
    return kvoutput::SyntaxError(msg);
  }
  st.request.set_dg_id(static_cast<int32_t>(*dg_id));
  st.request.set_attr(args[1]);
  st.request.set_val(args[2]);
  return {};
}

kvoutput::Outcome Run(cli::Command&, const State& st) {
  kvapi::DriveGroupEditReply reply;
  return kvapi::daemon::DriveGroupEdit(st.request, &reply);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(kvapi::GetExistDGIDs(), to_complete),
            cli::kDirectiveNoFileComp};
  }
  // The DG ID is dropped because the table knows only attributes and values: after "0
  // rebuild_speed", completing "h" passes just rebuild_speed and "h". Skipping one element is
  // valid because the empty case has already returned.
  common::AttrCompletion c = common::CompleteValidAttr(
      DriveGroupAttrTable(), std::vector<std::string>(args.begin() + 1, args.end()), to_complete);
  return {c.candidates, c.directive};
}

}  // namespace

std::unique_ptr<cli::Command> NewEditDriveGroupCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "drive_group <DG_ID> <Attribute> <Value>",
      .aliases = {"dg"},
      .short_text = "Edit drive group setting",
      .example = "  # Adjust DG0 rebuild speed to high\n"
                 "    kavroctl edit dg 0 rebuild_speed high\n" +
                 common::GenerateValidAttrStr(DriveGroupAttrTable()),
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::edit
