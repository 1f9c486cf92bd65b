#include "subcmd/create/create_virtual_drive.h"

#include "base/parse_int.h"
#include "common/args.h"
#include "common/size_str.h"
#include "kvapi/connection.h"
#include "kvapi/id_lists.h"

namespace subcmd::create {

kvoutput::Json ToJson(const VirtualDriveCreateResult& r) {
  return {{"DgId", r.DgId}, {"VdId", r.VdId}};
}

void PrintVirtualDriveCreateResult(cli::Command& cmd, const VirtualDriveCreateResult& result) {
  kvoutput::PrintStatusLine(
      cmd, {}, "DG" + std::to_string(result.DgId) + "/VD" + std::to_string(result.VdId));
}

namespace {

// A zero size is refused with UNAVAILABLE, not as an invalid argument:
// scripts tell this refusal apart by its code, and no usage text follows.
constexpr uint32_t kCodeUnavailable = 14;

}  // namespace

kv::Result<VirtualDriveCreateArgs> ParseVirtualDriveCreateArgs(
    const std::vector<std::string>& args) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
    return kvoutput::SyntaxError(msg);
  }
  auto dg_id = kv::ParseInt(args[0], 32);
  if (!dg_id.Ok()) {
    return kvoutput::SyntaxError("Specified DG ID incorrect format: " + dg_id.Err().Message());
  }
  VirtualDriveCreateArgs out;
  out.dg_id = static_cast<int32_t>(*dg_id);
  if (args.size() == 1) {
    out.all_size = true;
    return out;
  }
  auto size = common::ParseSizeStr(args[1]);
  if (!size.Ok()) {
    return kvoutput::SyntaxError("Specified VD size in incorrect format: " + size.Err().Message());
  }
  if (*size == 0) return kv::Error::Coded(kCodeUnavailable, "Can not create zero size VD");
  out.size = *size;
  return out;
}

namespace {

struct State {
  bool force_clean = false;
  VirtualDriveCreateArgs parsed;
};

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  auto parsed = ParseVirtualDriveCreateArgs(args);
  if (!parsed.Ok()) {
    kvoutput::OutputCommandResult(cmd, parsed.Err());
    return parsed.Err();
  }
  st.parsed = *parsed;
  return {};
}

kv::Error Run(cli::Command& cmd, const State& st) {
  kvapi::VirtualDriveCreateRequest request;
  request.set_dg_id(st.parsed.dg_id);
  request.set_size(st.parsed.size);
  request.set_all_size(st.parsed.all_size);
  request.set_force_clean(st.force_clean);
  kvapi::VirtualDriveCreateReply reply;
  kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::VirtualDriveCreate, kvapi::GetAPIClient(),
                              request, &reply);
  if (err) {
    kvoutput::OutputCommandResult(cmd, err);
    return err;
  }
  const VirtualDriveCreateResult result{static_cast<uint32_t>(st.parsed.dg_id),
                                        static_cast<uint32_t>(reply.vd_id())};
  kvoutput::OutputCommandResult(cmd, {}, result, PrintVirtualDriveCreateResult);
  return {};
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(kvapi::GetExistDGIDs(), to_complete),
            cli::kDirectiveNoFileComp};
  }
  // Nothing to propose for the size.
  return {{""}, cli::kDirectiveNoFileComp};
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateVirtualDriveCmd() {
  auto st = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "virtual_drive <DG_ID> [size]";
  cmd->aliases = {"vd"};
  cmd->short_text = "Create a virtual drive";
  cmd->long_text = "Create a virtual drive.";
  cmd->example =
      "  # Create a VD with all DG0's free size\n"
      "    kavroctl create virtual_drive 0\n"
      "\n"
      "  # Create a 500GB VD on DG0\n"
      "    kavroctl create virtual_drive 0 500GB";
  cmd->Flags().Bool(&st->force_clean, "force-clean", 'f', false, "Ignore initialization");
  cmd->pre_run = [st](cli::Command& c, const cli::Args& args) { return PreRun(c, args, *st); };
  cmd->run = [st](cli::Command& c, const cli::Args&) { return Run(c, *st); };
  cmd->complete_args = [](cli::Command&, const cli::Args& args, const std::string& to_complete) {
    return Complete(args, to_complete);
  };
  return cmd;
}

}  // namespace subcmd::create
