#include "subcmd/create/create_drive_group.h"

#include <utility>
#include <vector>

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvapi/id_lists.h"
#include "subcmd/noun_util.h"
#include "subcmd/progress_dots.h"

namespace subcmd::create {

kvoutput::Json ToJson(const DriveGroupCreateResult& r) { return {{"DgId", r.DgId}}; }

void PrintDriveGroupCreateResult(cli::Command& cmd, const DriveGroupCreateResult& result) {
  kvoutput::PrintCommandResult(cmd, {}, "DG" + std::to_string(result.DgId));
}

namespace {

constexpr uint32_t kMaxPdId = 31;

// Completion offers the upper-case words, in this order.
const std::vector<std::pair<std::string, kvapi::DriveGroupMode>>& ModeWords() {
  static const std::vector<std::pair<std::string, kvapi::DriveGroupMode>> words = {
      {"RAID0", kvapi::DGM_RAID0}, {"RAID1", kvapi::DGM_RAID1},   {"RAID10", kvapi::DGM_RAID10},
      {"RAID5", kvapi::DGM_RAID5}, {"RAID6", kvapi::DGM_RAID6},   {"raid0", kvapi::DGM_RAID0},
      {"raid1", kvapi::DGM_RAID1}, {"raid10", kvapi::DGM_RAID10}, {"raid5", kvapi::DGM_RAID5},
      {"raid6", kvapi::DGM_RAID6},
  };
  return words;
}

}  // namespace

std::optional<kvapi::DriveGroupMode> DriveGroupModeOf(const std::string& word) {
  for (const auto& [w, mode] : ModeWords()) {
    if (w == word) return mode;
  }
  return std::nullopt;
}

kv::Result<kvapi::DriveGroupInitType> DriveGroupInitTypeOf(bool background, bool foreground,
                                                           bool force_clean) {
  if (int{background} + int{foreground} + int{force_clean} > 1) {
    return kvoutput::SyntaxError("Invalid init flag: -b -z -f are mutually exclusive");
  }
  if (background) return kvapi::DGIT_BACKGROUND;
  if (foreground) return kvapi::DGIT_FOREGROUND;
  if (force_clean) return kvapi::DGIT_FORCE_CLEAN;
  return kvapi::DGIT_DEFAULT;
}

namespace {

struct State {
  bool background = false;
  bool force_clean = false;
  bool foreground = false;
  bool quiet = false;
  kvapi::DriveGroupCreateRequest request;
};

kv::Error Fail(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
    return Fail(cmd, kvoutput::SyntaxError(msg));
  }
  const std::optional<kvapi::DriveGroupMode> mode = DriveGroupModeOf(args[0]);
  if (!mode) return Fail(cmd, kvoutput::SyntaxError("Unsupported DG mode " + args[0]));
  auto init = DriveGroupInitTypeOf(st.background, st.foreground, st.force_clean);
  if (!init.Ok()) return Fail(cmd, init.Err());
  auto ids = common::ExpandRangeIdListArgs(std::vector<std::string>(args.begin() + 1, args.end()),
                                           0, kMaxPdId);
  if (!ids.Ok()) {
    return Fail(cmd, kvoutput::SyntaxError("Specified PD ID incorrect: " + ids.Err().Message()));
  }
  st.request.Clear();
  for (uint32_t id : *ids) st.request.add_pd_ids(id);
  st.request.set_mode(*mode);
  st.request.set_init_type(*init);
  st.request.set_is_nqn(false);
  return {};
}

kv::Error Run(cli::Command& cmd, const State& st) {
  kvapi::DriveGroupCreateReply reply;
  ProgressDots dots(st.quiet);
  kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::DriveGroupCreate, kvapi::GetAPIClient(),
                              st.request, &reply);
  dots.Stop();
  if (err) return Fail(cmd, err);
  const DriveGroupCreateResult result{static_cast<uint32_t>(reply.dg_id())};
  kvoutput::OutputCommandResult(cmd, {}, result, PrintDriveGroupCreateResult);
  return {};
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    std::vector<std::string> words;
    for (const auto& [w, mode] : ModeWords()) {
      if (w.starts_with("RAID")) words.push_back(w);
    }
    return {common::GetAllMatchedPrefix(words, to_complete), cli::kDirectiveNoFileComp};
  }
  return CompleteRemaining(kvapi::GetExistPDIDs(),
                           std::vector<std::string>(args.begin() + 1, args.end()), to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateDriveGroupCmd() {
  auto st = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "drive_group <Mode> <PD_ID>...";
  cmd->aliases = {"dg"};
  cmd->short_text = "Create a drive group";
  cmd->long_text = "Create a drive group.";
  cmd->example =
      "  # Create a RAID10 DG with PD0 and PD1\n"
      "    kavroctl create drive_group RAID10 0 1\n"
      "\n"
      "  # Create a RAID5 DG with PD0, 1, 2 and 5\n"
      "    kavroctl create drive_group RAID5 0 1 2 5\n"
      "    or\n"
      "    kavroctl create drive_group RAID5 0-2 5\n"
      "\n"
      "Mode:\n"
      "  RAID0, RAID1, RAID10, RAID5, RAID6";
  cmd->Flags().Bool(&st->background, "background-init", 'b', false, "Background initialization");
  cmd->Flags().Bool(&st->force_clean, "force-clean", 'f', false, "Ignore initialization(Danger)");
  cmd->Flags().Bool(&st->foreground, "foreground-init", 'z', false,
                    "Foreground initialization(Write Zeros)");
  cmd->Flags().Bool(&st->quiet, "quiet", 'q', false, "Disable printing of dots");
  cmd->pre_run = [st](cli::Command& c, const cli::Args& args) { return PreRun(c, args, *st); };
  cmd->run = [st](cli::Command& c, const cli::Args&) { return Run(c, *st); };
  cmd->complete_args = [](cli::Command&, const cli::Args& args, const std::string& to_complete) {
    return Complete(args, to_complete);
  };
  return cmd;
}

}  // namespace subcmd::create
