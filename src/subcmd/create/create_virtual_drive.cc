#include "subcmd/create/create_virtual_drive.h"

#include "base/parse_int.h"
#include "common/args.h"
#include "common/size_str.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::create {

kvoutput::Json ToJson(const VirtualDriveCreateResult& r) {
  return {{"DgId", r.DgId}, {"VdId", r.VdId}};
}

void PrintVirtualDriveCreateResult(cli::Command& cmd, const VirtualDriveCreateResult& result) {
  // The two IDs are joined into one path-like name, for example "DG0/VD3"; the JSON form keeps
  // them as separate numbers.
  kvoutput::PrintStatusLine(
      cmd, {}, "DG" + std::to_string(result.DgId) + "/VD" + std::to_string(result.VdId));
}

namespace {

// A zero size is refused with UNAVAILABLE, not as an invalid argument:
// scripts tell this refusal apart by its code, and no usage text follows.
constexpr uint32_t kCodeUnavailable = 14;

}  // namespace

base::Result<VirtualDriveCreateArgs> ParseVirtualDriveCreateArgs(
    const std::vector<std::string>& args) {
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
    return kvoutput::SyntaxError(msg);
  }
  auto dg_id = base::ParseInt(args[0], 32);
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
  if (*size == 0) return base::Error::Coded(kCodeUnavailable, "Can not create zero size VD");
  out.size = *size;
  return out;
}

namespace {

struct State {
  bool force_clean = false;
  VirtualDriveCreateArgs parsed;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  auto parsed = ParseVirtualDriveCreateArgs(args);
  if (!parsed.Ok()) return parsed.Err();
  // The whole struct is replaced, so no size or all_size value from before can remain.
  st.parsed = *parsed;
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  kvapi::VirtualDriveCreateRequest request;
  request.set_dg_id(st.parsed.dg_id);
  request.set_size(st.parsed.size);
  request.set_all_size(st.parsed.all_size);
  request.set_force_clean(st.force_clean);
  kvapi::VirtualDriveCreateReply reply;
  base::Error err = kvapi::daemon::VirtualDriveCreate(request, &reply);
  if (err) return err;
  const VirtualDriveCreateResult result{static_cast<uint32_t>(st.parsed.dg_id),
                                        static_cast<uint32_t>(reply.vd_id())};
  return kvoutput::Outcome::Result(cmd, {}, result, PrintVirtualDriveCreateResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  // Existing DG IDs are proposed for the first argument only; file names are switched off in both
  // cases.
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(kvapi::GetExistDGIDs(), to_complete),
            cli::kDirectiveNoFileComp};
  }
  // Nothing to propose for the size.
  return {{""}, cli::kDirectiveNoFileComp};
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateVirtualDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "virtual_drive <DG_ID> [size]",
      .aliases = {"vd"},
      .short_text = "Create a virtual drive",
      .long_text = "Create a virtual drive.",
      .example = "  # Create a VD with all DG0's free size\n"
                 "    kavroctl create virtual_drive 0\n"
                 "\n"
                 "  # Create a 500GB VD on DG0\n"
                 "    kavroctl create virtual_drive 0 500GB",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().Bool(&st.force_clean, "force-clean", 'f', false, "Ignore initialization");
          },
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::create
