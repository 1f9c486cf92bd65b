#include "subcmd/icreate/icreate_drive_group.h"

#include <cstdio>

#include "common/size_str.h"
#include "host/terminal/prompt.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "shared/id_space.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/noun_util.h"

namespace subcmd::icreate {

namespace {

constexpr size_t kPdPageSize = 12;

}  // namespace

std::string PhysicalDriveOption(const kvapi::PhysicalDriveAbstract& pd) {
  return "PD ID:" + std::to_string(pd.pd_id()) + ", NQN/WWID:" + pd.guid() +
         ", Model:" + TrimTrailingBlanks(pd.model()) +
         ", Capacity:" + common::DecimalSizeStr(pd.sector_num() * kvshared::kSectorBytes);
}

kv::Result<std::string> SelectRAIDMode() {
  std::vector<std::string> words;
  for (const auto& [word, mode] : RAIDModes()) words.push_back(word);
  auto chosen = host::terminal::Select("Drive group RAID mode:", words, 0);
  if (!chosen.Ok()) {
    std::fprintf(stderr, "%s\n", chosen.Err().Message().c_str());
    return chosen.Err();
  }
  return words[*chosen];
}

kv::Result<std::vector<uint32_t>> SelectPhysicalDrives() {
  kvapi::PhysicalDriveListRequest request;
  request.set_dg_id(-1);
  request.set_all(false);
  request.set_free(true);
  kvapi::PhysicalDriveListReply reply;
  if (kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::PhysicalDriveList, kvapi::GetAPIClient(),
                                  request, &reply)) {
    std::fprintf(stderr, "List physical drive failed: %s\n", err.Message().c_str());
    return err;
  }
  std::vector<std::string> options;
  for (const auto& pd : reply.physical_drives()) options.push_back(PhysicalDriveOption(pd));
  auto chosen =
      host::terminal::MultiSelect("Choose one or more physical drives:", options, kPdPageSize);
  if (!chosen.Ok()) {
    std::printf("%s\n", chosen.Err().Message().c_str());
    std::fflush(stdout);
    return chosen.Err();
  }
  std::vector<uint32_t> ids;
  for (size_t index : *chosen)
    ids.push_back(reply.physical_drives(static_cast<int>(index)).pd_id());
  return ids;
}

kv::Result<bool> DriveGroupCreateConfirm() {
  return host::terminal::Confirm("Create new drive group now?", false);
}

namespace {

kv::Error Run(cli::Command& cmd) {
  auto mode = SelectRAIDMode();
  if (!mode.Ok()) return kvoutput::PrintCommandResult(cmd, mode.Err());
  auto pd_ids = SelectPhysicalDrives();
  if (!pd_ids.Ok()) return kvoutput::PrintCommandResult(cmd, pd_ids.Err());

  auto confirmed = DriveGroupCreateConfirm();
  if (!confirmed.Ok()) {
    std::printf("%s\n", confirmed.Err().Message().c_str());
    std::fflush(stdout);
  }
  if (!confirmed.Ok() || !*confirmed) {
    return kvoutput::PrintOperationCanceled(cmd, "operation canceled");
  }

  kvapi::DriveGroupCreateRequest request;
  for (uint32_t id : *pd_ids) request.add_pd_ids(id);
  request.set_is_nqn(false);
  request.set_mode(DriveGroupModeOf(*mode).value_or(kvapi::DGM_RAID0));
  request.set_init_type(kvapi::DGIT_DEFAULT);
  kvapi::DriveGroupCreateReply reply;
  if (kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::DriveGroupCreate, kvapi::GetAPIClient(),
                                  request, &reply)) {
    return kvoutput::PrintCommandResult(cmd, err);
  }
  kvoutput::PrintStatusLine(cmd, {}, "DG" + std::to_string(reply.dg_id()));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewICreateDriveGroupCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "drive_group";
  cmd->aliases = {"dg"};
  cmd->short_text = cmd->long_text = "Create a drive group with interactive mode";
  cmd->run = [](cli::Command& c, const cli::Args&) { return Run(c); };
  return cmd;
}

}  // namespace subcmd::icreate
