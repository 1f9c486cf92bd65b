#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/size_str.h"
#include "host/terminal/prompt.h"
#include "kvapi/daemon.h"
#include "shared/id_space.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/icreate/confirm_or_cancel.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::icreate {
namespace {

constexpr size_t kPdPageSize = 12;

// The option text of one free PD.
std::string PhysicalDriveOption(const kvapi::PhysicalDriveAbstract& pd) {
  return "PD ID:" + std::to_string(pd.pd_id()) + ", NQN/WWID:" + pd.guid() +
         ", Model:" + TrimTrailingBlanks(pd.model()) +
         ", Capacity:" + common::DecimalSizeStr(pd.sector_num() * shared::kSectorBytes);
}

// The chosen RAID-level word. A prompt failure is echoed on standard error.
base::Result<std::string> SelectRAIDMode() {
  std::vector<std::string> words;
  for (const auto& [word, mode] : RAIDModes()) words.push_back(word);
  auto chosen = host::terminal::Select("Drive group RAID mode:", words, 0);
  if (!chosen.Ok()) {
    std::fprintf(stderr, "%s\n", chosen.Err().Message().c_str());
    return chosen.Err();
  }
  return words[*chosen];
}

// The PDs in no drive group, as the daemon lists them.
base::Result<kvapi::PhysicalDriveListReply> ListFreePhysicalDrives() {
  kvapi::PhysicalDriveListRequest request;
  request.set_dg_id(-1);
  request.set_all(false);
  request.set_free(true);
  kvapi::PhysicalDriveListReply reply;
  if (base::Error err = kvapi::daemon::PhysicalDriveList(request, &reply)) {
    return err;
  }
  return reply;
}

// The IDs of the chosen free PDs, in option order; possibly none. A prompt
// failure is echoed on standard output.
base::Result<std::vector<uint32_t>> SelectPhysicalDrives(
    const kvapi::PhysicalDriveListReply& list) {
  std::vector<std::string> options;
  for (const auto& pd : list.physical_drives()) options.push_back(PhysicalDriveOption(pd));
  auto chosen =
      host::terminal::MultiSelect("Choose one or more physical drives:", options, kPdPageSize);
  if (!chosen.Ok()) {
    std::printf("%s\n", chosen.Err().Message().c_str());
    std::fflush(stdout);
    return chosen.Err();
  }
  std::vector<uint32_t> ids;
  for (size_t index : *chosen) ids.push_back(list.physical_drives(static_cast<int>(index)).pd_id());
  return ids;
}

// Interactive: the prompts are its screens, and it ends with one status line
// in every format (never JSON).
kvoutput::Outcome Run(cli::Command&, NoState&) {
  auto mode = SelectRAIDMode();
  if (!mode.Ok()) return kvoutput::Outcome::Line(mode.Err());
  auto free_pds = ListFreePhysicalDrives();
  if (!free_pds.Ok()) {
    // The failed listing has its own line before the command's.
    const base::Error& err = free_pds.Err();
    return kvoutput::Outcome::Lines(
        err, {{err, "", kvoutput::WordsFromNames("list", "physical_drive")}, {err, "", {}}});
  }
  auto pd_ids = SelectPhysicalDrives(*free_pds);
  if (!pd_ids.Ok()) return kvoutput::Outcome::Line(pd_ids.Err());

  if (base::Error canceled = ConfirmOrCancel("Create new drive group now?")) {
    return kvoutput::Outcome::Line(canceled);
  }

  kvapi::DriveGroupCreateRequest request;
  for (uint32_t id : *pd_ids) request.add_pd_ids(id);
  request.set_is_nqn(false);
  request.set_mode(DriveGroupModeOf(*mode).value_or(kvapi::DGM_RAID0));
  request.set_init_type(kvapi::DGIT_DEFAULT);
  kvapi::DriveGroupCreateReply reply;
  if (base::Error err = kvapi::daemon::DriveGroupCreate(request, &reply)) {
    return kvoutput::Outcome::Line(err);
  }
  return kvoutput::Outcome::Line({}, "DG" + std::to_string(reply.dg_id()));
}

}  // namespace

std::unique_ptr<cli::Command> NewICreateDriveGroupCmd() {
  return NewNounCmd(NounSpec<NoState>{
      .use = "drive_group",
      .aliases = {"dg"},
      .short_text = "Create a drive group with interactive mode",
      .run = Run,
  });
}

}  // namespace subcmd::icreate
