#include "subcmd/edit/edit_drive_group.h"

#include <string>

#include "base/parse_int.h"
#include "common/args.h"
#include "common/complete_attr.h"
#include "kvapi/connection.h"
#include "kvapi/id_lists.h"
#include "kvoutput/output.h"
#include "subcmd/noun.h"

namespace subcmd::edit {

const common::AttrTable& DriveGroupAttrTable() {
  static const common::AttrTable table = {{"rebuild_speed", {"low", "normal", "high"}},
                                          {"locating", {"start", "stop"}},
                                          {"rescue_mode", {"on"}},
                                          {"marker", {"forced_online"}}};
  return table;
}

namespace {

struct State {
  kvapi::DriveGroupEditRequest request;
};

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) {
    return ReportError(cmd, kvoutput::SyntaxError(msg));
  }
  auto dg_id = kv::ParseInt(args[0], 32);
  if (!dg_id.Ok()) {
    return ReportError(
        cmd, kvoutput::SyntaxError("Specified DG ID incorrect format: " + dg_id.Err().Message()));
  }
  if (std::string msg = common::CheckValidAttr(DriveGroupAttrTable(), {args[1], args[2]});
      !msg.empty()) {
    return ReportError(cmd, kvoutput::SyntaxError(msg));
  }
  st.request.set_dg_id(static_cast<int32_t>(*dg_id));
  st.request.set_attr(args[1]);
  st.request.set_val(args[2]);
  return {};
}

kv::Error Run(cli::Command& cmd, const State& st) {
  kvapi::DriveGroupEditReply reply;
  kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::DriveGroupEdit, kvapi::GetAPIClient(),
                              st.request, &reply);
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(kvapi::GetExistDGIDs(), to_complete),
            cli::kDirectiveNoFileComp};
  }
  common::AttrCompletion c = common::CompleteValidAttr(
      DriveGroupAttrTable(), std::vector<std::string>(args.begin() + 1, args.end()), to_complete);
  return {c.candidates, c.directive};
}

}  // namespace

std::unique_ptr<cli::Command> NewEditDriveGroupCmd() {
  NounSpec<State> spec;
  spec.use = "drive_group <DG_ID> <Attribute> <Value>";
  spec.aliases = {"dg"};
  spec.short_text = "Edit drive group setting";
  spec.example =
      "  # Adjust DG0 rebuild speed to high\n"
      "    kavroctl edit dg 0 rebuild_speed high\n" +
      common::GenerateValidAttrStr(DriveGroupAttrTable());
  spec.pre_run = PreRun;
  spec.run = Run;
  spec.complete = Complete;
  return NewNounCmd(std::move(spec));
}

}  // namespace subcmd::edit
