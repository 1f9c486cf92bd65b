#include "subcmd/icreate/icreate_physical_drive.h"

#include "common/size_str.h"
#include "host/terminal/prompt.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "subcmd/noun_util.h"

namespace subcmd::icreate {

namespace {

constexpr size_t kMenuPageSize = 12;

struct Options {
  bool dblfwd = false;
  int32_t numa_node = -1;
};

}  // namespace

NVMeDriveMenu BuildNVMeDriveMenu(const kvapi::NVMeDriveListReply& reply, int32_t numa_node) {
  NVMeDriveMenu menu;
  for (const auto& d : reply.nvme_drives()) {
    if (d.binded()) continue;
    if (numa_node != -1 && d.numa_node() != numa_node) continue;
    const std::string numa = d.numa_node() < 0 ? "N/A" : std::to_string(d.numa_node());
    menu.options.push_back("NUMA:" + numa + ", Device Path:" + d.dev_path() +
                           ", NQN/WWID:" + d.nqn() + ", Model:" + TrimTrailingBlanks(d.model()) +
                           ", Capacity:" + common::BinarySizeStr(d.capacity()));
    menu.drives.push_back(d);
  }
  return menu;
}

kv::Result<std::vector<std::string>> SelectNVMeDrives(int32_t numa_node) {
  kvapi::NVMeDriveListReply reply;
  if (kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::NVMeDriveList, kvapi::GetAPIClient(),
                                  kvapi::NVMeDriveListRequest{}, &reply)) {
    return err;
  }
  const NVMeDriveMenu menu = BuildNVMeDriveMenu(reply, numa_node);
  if (menu.options.empty()) {
    return kv::Error::Coded(kvoutput::kCodeCanceled, "No available NVMe drives");
  }
  auto chosen =
      host::terminal::MultiSelect("Choose one or more NVMe devices:", menu.options, kMenuPageSize);
  if (!chosen.Ok()) return chosen.Err();
  std::vector<std::string> nqns;
  for (size_t index : *chosen) nqns.push_back(menu.drives[index].nqn());
  return nqns;
}

kv::Result<bool> PhysicalDriveCreateConfirm() {
  return host::terminal::Confirm("Create new physical drive now?", false);
}

namespace {

kv::Error Run(cli::Command& cmd, const Options& opts) {
  auto selected = SelectNVMeDrives(opts.numa_node);
  if (!selected.Ok()) return kvoutput::PrintCommandResult(cmd, selected.Err());
  bool confirmed = false;
  if (!selected->empty()) {
    auto answer = PhysicalDriveCreateConfirm();
    if (!answer.Ok()) return kvoutput::PrintCommandResult(cmd, answer.Err());
    confirmed = *answer;
  }
  if (!confirmed) return kvoutput::PrintOperationCanceled(cmd, "operation canceled");

  kvapi::PhysicalDriveCreateRequest request;
  for (const std::string& nqn : *selected) {
    request.add_nvme_devs(nqn);
    request.add_pd_ids(-1);
  }
  request.set_door_bell_forward(opts.dblfwd);
  request.set_replace(false);
  kvapi::PhysicalDriveCreateReply reply;
  if (kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::PhysicalDriveCreate,
                                  kvapi::GetAPIClient(), request, &reply)) {
    return kvoutput::PrintCommandResult(cmd, err);
  }
  bool any_failed = false;
  for (const auto& pd : reply.pds()) {
    if (pd.code() != 0) {
      any_failed = true;
      kvoutput::PrintStatusLine(
          cmd, kv::Error::Coded(static_cast<uint32_t>(pd.code()), pd.error_message()), pd.guid());
    } else {
      kvoutput::PrintStatusLine(cmd, {},
                                "PD" + std::to_string(pd.pd_id()) + " (" + pd.guid() + ")");
    }
  }
  if (any_failed) {
    return kvoutput::PrintCommandResult(cmd,
                                        kvoutput::CommandPartialError("Failed to create some PDs"));
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewICreatePhysicalDriveCmd() {
  auto opts = std::make_shared<Options>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "physical_drive";
  cmd->aliases = {"pd"};
  cmd->short_text = cmd->long_text = "Create physical drives with interactive mode";
  cmd->Flags().Bool(&opts->dblfwd, "dblfwd", 'f', false, "Door Bell Forwarding");
  cmd->Flags().Int32(&opts->numa_node, "numa-node", 'n', -1,
                     "Filter available NVMe drives by NUMA node");
  cmd->run = [opts](cli::Command& c, const cli::Args&) { return Run(c, *opts); };
  return cmd;
}

}  // namespace subcmd::icreate
