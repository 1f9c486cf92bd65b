#include "subcmd/edit/edit_drive_group.h"

#include <string>

#include "common/args.h"
#include "common/complete_attr.h"
#include "kvapi/connection.h"
#include "kvapi/id_lists.h"
#include "kvoutput/output.h"
#include "subcmd/int_arg.h"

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

kv::Error Fail(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) {
    return Fail(cmd, kvoutput::SyntaxError(msg));
  }
  auto dg_id = ParseSignedArg(args[0], 32);
  if (!dg_id.Ok()) {
    return Fail(
        cmd, kvoutput::SyntaxError("Specified DG ID incorrect format: " + dg_id.Err().Message()));
  }
  if (std::string msg = common::CheckValidAttr(DriveGroupAttrTable(), {args[1], args[2]});
      !msg.empty()) {
    return Fail(cmd, kvoutput::SyntaxError(msg));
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
  auto st = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "drive_group <DG_ID> <Attribute> <Value>";
  cmd->aliases = {"dg"};
  cmd->short_text = cmd->long_text = "Edit drive group setting";
  cmd->example =
      "  # Adjust DG0 rebuild speed to high\n"
      "    kavroctl edit dg 0 rebuild_speed high\n" +
      common::GenerateValidAttrStr(DriveGroupAttrTable());
  cmd->pre_run = [st](cli::Command& c, const cli::Args& args) { return PreRun(c, args, *st); };
  cmd->run = [st](cli::Command& c, const cli::Args&) { return Run(c, *st); };
  cmd->complete_args = [](cli::Command&, const cli::Args& args, const std::string& to_complete) {
    return Complete(args, to_complete);
  };
  return cmd;
}

}  // namespace subcmd::edit
