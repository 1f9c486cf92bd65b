#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/args.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "shared/id_space.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"
#include "subcmd/progress_dots.h"

namespace subcmd::create {
namespace {

struct DriveGroupCreateResult {
  uint32_t DgId = 0;
};

kvoutput::Json ToJson(const DriveGroupCreateResult& r) { return {{"DgId", r.DgId}}; }

void PrintDriveGroupCreateResult(cli::Command& cmd, const DriveGroupCreateResult& result) {
  kvoutput::PrintStatusLine(cmd, {}, "DG" + std::to_string(result.DgId));
}

// The init type of the -b/-z/-f flags; more than one of them is an error.
base::Result<kvapi::DriveGroupInitType> DriveGroupInitTypeOf(bool background, bool foreground,
                                                             bool force_clean) {
  if (int{background} + int{foreground} + int{force_clean} > 1) {
    return kvoutput::SyntaxError("Invalid init flag: -b -z -f are mutually exclusive");
  }
  if (background) return kvapi::DGIT_BACKGROUND;
  if (foreground) return kvapi::DGIT_FOREGROUND;
  if (force_clean) return kvapi::DGIT_FORCE_CLEAN;
  return kvapi::DGIT_DEFAULT;
}

// The flags write the four booleans; PreRun derives the request from them and the arguments. The
// quiet flag stays out of the request and only reaches the progress dots.
struct State {
  bool background = false;
  bool force_clean = false;
  bool foreground = false;
  bool quiet = false;
  kvapi::DriveGroupCreateRequest request;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) return kvoutput::SyntaxError(msg);
  const std::optional<kvapi::DriveGroupMode> mode = DriveGroupModeOf(args[0]);
  if (!mode) return kvoutput::SyntaxError("Unsupported DG mode " + args[0]);
  auto init = DriveGroupInitTypeOf(st.background, st.foreground, st.force_clean);
  if (!init.Ok()) return init.Err();
  auto ids = common::ExpandRangeIdListArgs(std::vector<std::string>(args.begin() + 1, args.end()),
                                           shared::kFirstDaemonPdId, shared::kLastDaemonPdId);
  if (!ids.Ok()) return kvoutput::SyntaxError("Specified PD ID incorrect: " + ids.Err().Message());
  st.request.Clear();
  for (uint32_t id : *ids) st.request.add_pd_ids(id);
  st.request.set_mode(*mode);
  st.request.set_init_type(*init);
  st.request.set_is_nqn(false);
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  kvapi::DriveGroupCreateReply reply;
  ProgressDots dots(st.quiet);
  base::Error err = kvapi::daemon::DriveGroupCreate(st.request, &reply);
  dots.Stop();
  if (err) return err;
  return kvoutput::Outcome::Result(cmd, {},
                                   DriveGroupCreateResult{static_cast<uint32_t>(reply.dg_id())},
                                   PrintDriveGroupCreateResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    std::vector<std::string> words;
    for (const auto& [w, mode] : RAIDModes()) words.push_back(w);
    return {common::GetAllMatchedPrefix(words, to_complete), cli::kDirectiveNoFileComp};
  }
  // args[0] is the mode, so only what follows it is passed on as PD IDs already typed. The empty
  // case has returned above, which keeps begin() + 1 valid.
  return CompleteRemaining(kvapi::GetExistPDIDs(),
                           std::vector<std::string>(args.begin() + 1, args.end()), to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateDriveGroupCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "drive_group <Mode> <PD_ID>...",
      .aliases = {"dg"},
      .short_text = "Create a drive group",
      .long_text = "Create a drive group.",
      .example = "  # Create a RAID10 DG with PD0 and PD1\n"
                 "    kavroctl create drive_group RAID10 0 1\n"
                 "\n"
                 "  # Create a RAID5 DG with PD0, 1, 2 and 5\n"
                 "    kavroctl create drive_group RAID5 0 1 2 5\n"
                 "    or\n"
                 "    kavroctl create drive_group RAID5 0-2 5\n"
                 "\n"
                 "Mode:\n"
                 "  RAID0, RAID1, RAID10, RAID5, RAID6",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().Bool(&st.background, "background-init", 'b', false,
                             "Background initialization");
            cmd.Flags().Bool(&st.force_clean, "force-clean", 'f', false,
                             "Ignore initialization(Danger)");
            cmd.Flags().Bool(&st.foreground, "foreground-init", 'z', false,
                             "Foreground initialization(Write Zeros)");
            cmd.Flags().Bool(&st.quiet, "quiet", 'q', false, "Disable printing of dots");
          },
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::create
