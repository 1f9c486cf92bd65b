/*
 * Builds the command that describes one drive group from either of two sources. PreRun turns the
 * single argument into an ID, and Run uses that ID to choose between RunDaemon, which asks the
 * daemon, and RunMD, which reads the MD configuration under the MD lock. Both fill the same
 * DriveGroupDescribeResult, so one JSON form and one text form serve either source. RunMD hands
 * its lock to the returned outcome, so the lock outlives the function that took it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/parse_int.h"
#include "base/quote.h"
#include "common/args.h"
#include "kvapi/daemon.h"
#include "kvoutput/display_state.h"
#include "kvoutput/json.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::describe {
namespace {

// The defaults are part of the output: RunMD leaves Free, Progress and Status untouched, so an
// MD-backed group shows zero free space and a bare state.
struct DriveGroupDescribeResult {
  int32_t DgId = 0;
  std::string Mode;
  uint64_t Capacity = 0;  // bytes
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::string State;
  std::string Progress;
  std::string Status;
  std::vector<int32_t> PdIds;
  int32_t NumOfVds = 0;
  std::optional<std::map<std::string, std::string>> Attrs;  // absent for MD-backed DGs
};

// The sizes stay plain byte counts here, while the text form passes them through SizeWithBytes.
kvoutput::Json ToJson(const DriveGroupDescribeResult& r) {
  return {{"DgId", r.DgId},
          {"Mode", r.Mode},
          {"Capacity", r.Capacity},
          {"Free", r.Free},
          {"Used", r.Used},
          {"State", r.State},
          {"Progress", r.Progress},
          {"Status", r.Status},
          {"PdIds", kvoutput::JsonList(r.PdIds)},
          {"NumOfVds", r.NumOfVds},
          {"Attrs", kvoutput::JsonMap(r.Attrs)}};
}

void PrintDriveGroupDescribeResult(cli::Command&, const DriveGroupDescribeResult& r) {
  // Progress alone decides whether the parentheses appear: state S with progress P and status T
  // gives "S (P T)", and with an empty Progress the Status is dropped too.
  const std::string state =
      r.Progress.empty() ? r.State : r.State + " (" + r.Progress + " " + r.Status + ")";
  std::string pd_ids = "[";
  // The separator goes before each ID but the first, so 0, 1, 2 gives "[0 1 2]" and an empty list
  // gives "[]".
  for (size_t i = 0; i < r.PdIds.size(); ++i) {
    if (i > 0) pd_ids += " ";
    pd_ids += std::to_string(r.PdIds[i]);
  }
  pd_ids += "]";
  std::string text = LabelLine("DG ID:", std::to_string(r.DgId)) + LabelLine("Mode:", r.Mode) +
                     LabelLine("Capacity:", SizeWithBytes(r.Capacity)) +
                     LabelLine("Free Space:", SizeWithBytes(r.Free)) +
                     LabelLine("Used Space:", SizeWithBytes(r.Used)) + LabelLine("State:", state) +
                     LabelLine("PD IDs:", pd_ids) +
                     LabelLine("Number of VDs:", std::to_string(r.NumOfVds)) +
                     LabelLine("Attributes:", "");
  // Absent and empty attributes look alike in the text: the heading stands alone.
  if (r.Attrs) {
    for (const auto& [key, value] : *r.Attrs) {
      // These lines bypass LabelLine, so they need their own escaping; the 20 blanks match its
      // label width.
      text += fmt::format("{:20}{} = {}\n", "", base::EscapeControls(key),
                          base::EscapeControls(value));  // under the values
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, int32_t& dg_id) {
  // An empty message means the count is right; this has to be settled before args[0] is read.
  if (std::string message = common::ExactArgs(args, 1); !message.empty()) {
    return kvoutput::SyntaxError(message);
  }
  auto id = base::ParseInt(args[0], shared::kDgIdArgBits);
  if (!id.Ok()) {
    return kvoutput::SyntaxError("Specified DG ID incorrect format: " + id.Err().Message());
  }
  // Written only after both checks have passed, so a syntax error leaves dg_id as it was.
  dg_id = static_cast<int32_t>(*id);
  return {};
}

kvoutput::Outcome RunDaemon(cli::Command& cmd, int32_t dg_id) {
  kvapi::DriveGroupDescribeRequest request;
  request.set_dg_id(dg_id);
  kvapi::DriveGroupDescribeReply reply;
  base::Error err = kvapi::daemon::DriveGroupDescribe(request, &reply);
  // A reply without the group would show an all-zero DG0 as if it were real.
  if (!err && !reply.has_drive_group()) {
    err = kvoutput::GeneralError("No information about DG" + std::to_string(dg_id) +
                                 " in the daemon's reply");
  }
  // Covers both a failed call and a reply without the group; below this point drive_group() is
  // known to be present.
  if (err) return err;
  const kvapi::DriveGroupInfo& dg = reply.drive_group();
  const kvoutput::DisplayState state = kvoutput::GetDGIState(dg);
  DriveGroupDescribeResult r;
  r.DgId = dg.dg_id();
  r.Mode = ModeWord(dg.mode());
  // Blocks are converted to bytes at 4096 each, so 1000 blocks become 4096000 bytes.
  r.Capacity = dg.block_num() * 4096;
  r.Free = dg.free_block_num() * 4096;
  r.Used = dg.used_block_num() * 4096;
  r.State = state.state;
  r.Progress = state.progress;
  r.Status = state.status;
  r.PdIds.assign(dg.pd_ids().begin(), dg.pd_ids().end());
  r.NumOfVds = dg.vd_num();
  // The optional is set even when the group has no attributes, which keeps it distinct from the
  // absent value of an MD-backed group.
  r.Attrs.emplace(dg.attrs().begin(), dg.attrs().end());
  return kvoutput::Outcome::Result(cmd, {}, std::move(r), PrintDriveGroupDescribeResult);
}

// Failures are one line naming the DG, never JSON.
kvoutput::Outcome RunMD(cli::Command& cmd, int32_t dg_id) {
  const std::string name = "DG" + std::to_string(dg_id);
  // The lock comes before the load; a configuration read earlier could be outdated by the time the
  // lock is held.
  auto lock = mdutil::MDLock::Acquire();
  if (!lock.Ok()) return kvoutput::Outcome::Line(lock.Err(), name);
  auto config = mdutil::LoadMDConfig();
  // Stays null both when the configuration fails to load and when it lacks the ID, so both cases
  // end in the "does not exist" line.
  const kvapi::MDDriveGroup* dg = nullptr;
  if (config.Ok()) {
    auto it = config->dg_map().find(static_cast<uint32_t>(dg_id));
    // Points into config, which therefore has to stay alive and unchanged while dg is in use.
    if (it != config->dg_map().end()) dg = &it->second;
  }
  if (dg == nullptr)
    return kvoutput::Outcome::Line(base::Error::Plain(name + " does not exist"), name);
  DriveGroupDescribeResult r;
  r.DgId = dg_id;
  r.Mode = dg->mode();
  r.Capacity = dg->capacity();
  // The whole capacity counts as used, in keeping with Free staying at 0.
  r.Used = dg->capacity();
  r.State = mdutil::GetDGState(*dg);
  // Map order is arbitrary; ascending IDs keep the output reproducible.
  for (const auto& [pd_id, nqn] : dg->pds()) r.PdIds.push_back(pd_id);
  std::sort(r.PdIds.begin(), r.PdIds.end());
  r.NumOfVds = dg->vds_size();
  kvoutput::Outcome outcome =
      kvoutput::Outcome::Result(cmd, {}, std::move(r), PrintDriveGroupDescribeResult);
  // Held until the result is printed, so that no deletion interleaves.
  outcome.held = std::make_shared<mdutil::MDLock>(std::move(*lock));
  return outcome;
}

// The ID alone selects the source; if that source fails, the other is not tried.
kvoutput::Outcome Run(cli::Command& cmd, const int32_t& dg_id) {
  return shared::IsMDBacked(shared::IdKind::kDg, dg_id) ? RunMD(cmd, dg_id) : RunDaemon(cmd, dg_id);
}

}  // namespace

// The int32_t in NounSpec is the value that PreRun fills and Run receives, so the three have to
// change together.
std::unique_ptr<cli::Command> NewDescribeDriveGroupCmd() {
  return NewNounCmd(NounSpec<int32_t>{
      .use = "drive_group <DG_ID>",
      .aliases = {"dg"},
      .short_text = "Describe drive group information",
      .example = "  # Describe DG0\n    kavroctl describe dg 0",
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::describe
