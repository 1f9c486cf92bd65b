/*
 * Walks the user through creating physical drives at the terminal: the unbound NVMe drives
 * reported by the daemon are offered in a menu, the ticked ones are confirmed, and one create
 * request carries their NQNs back to the daemon. The menu holds drives and option texts in
 * parallel vectors, so an index from the prompt leads straight back to a drive. Both prompts come
 * before the request, so leaving at either creates nothing.
 */
#include "subcmd/icreate/icreate_physical_drive.h"

#include "common/size_str.h"
#include "host/terminal/prompt.h"
#include "kvapi/daemon.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::icreate {

namespace {

constexpr size_t kMenuPageSize = 12;

struct Options {
  bool dblfwd = false;
  // -1 means no filter; it has to match the flag's default and the value BuildNVMeDriveMenu tests
  // for.
  int32_t numa_node = -1;
};

}  // namespace

NVMeDriveMenu BuildNVMeDriveMenu(const kvapi::NVMeDriveListReply& reply, int32_t numa_node) {
  NVMeDriveMenu menu;
  for (const auto& d : reply.nvme_drives()) {
    if (d.binded()) continue;
    if (numa_node != -1 && d.numa_node() != numa_node) continue;
    // A drive without a node reports a negative number. It is shown as "N/A" and offered only
    // while the filter is -1.
    const std::string numa = d.numa_node() < 0 ? "N/A" : std::to_string(d.numa_node());
    menu.options.push_back("NUMA:" + numa + ", Device Path:" + d.dev_path() +
                           ", NQN/WWID:" + d.nqn() + ", Model:" + TrimTrailingBlanks(d.model()) +
                           ", Capacity:" + common::BinarySizeStr(d.capacity()));
    // Filled in step with options, after the same skips, so options[i] describes drives[i].
    // SelectNVMeDrives depends on this when it maps indices to NQNs.
    menu.drives.push_back(d);
  }
  return menu;
}

base::Result<std::vector<std::string>> SelectNVMeDrives(int32_t numa_node) {
  kvapi::NVMeDriveListReply reply;
  if (base::Error err = kvapi::daemon::NVMeDriveList(kvapi::NVMeDriveListRequest{}, &reply)) {
    return err;
  }
  const NVMeDriveMenu menu = BuildNVMeDriveMenu(reply, numa_node);
  // Tested before prompting, so a list with nothing but bound or filtered-out drives ends here,
  // not in an empty menu.
  if (menu.options.empty()) {
    return base::Error::Coded(kvoutput::kCodeCanceled, "No available NVMe drives");
  }
  auto chosen =
      host::terminal::MultiSelect("Choose one or more NVMe devices:", menu.options, kMenuPageSize);
  if (!chosen.Ok()) return chosen.Err();
  std::vector<std::string> nqns;
  for (size_t index : *chosen) nqns.push_back(menu.drives[index].nqn());
  return nqns;
}

base::Result<bool> PhysicalDriveCreateConfirm() {
  return host::terminal::Confirm("Create new physical drive now?", false);
}

namespace {

// Interactive: the prompts are its screens, and it ends with status lines in
// every format (never JSON): one per PD the daemon reported on, and a last
// one of its own only when it fails.
kvoutput::Outcome Run(cli::Command&, const Options& opts) {
  auto selected = SelectNVMeDrives(opts.numa_node);
  if (!selected.Ok()) return kvoutput::Outcome::Line(selected.Err());
  bool confirmed = false;
  // Ticking nothing skips the question and leaves confirmed false, so it ends as canceled, just
  // like answering no.
  if (!selected->empty()) {
    auto answer = PhysicalDriveCreateConfirm();
    if (!answer.Ok()) return kvoutput::Outcome::Line(answer.Err());
    confirmed = *answer;
  }
  if (!confirmed) return kvoutput::Outcome::Line(base::CanceledError("operation canceled"));

  kvapi::PhysicalDriveCreateRequest request;
  for (const std::string& nqn : *selected) {
    request.add_nvme_devs(nqn);
    // One entry per NQN keeps the two repeated fields equally long.
    request.add_pd_ids(-1);
  }
  request.set_door_bell_forward(opts.dblfwd);
  request.set_replace(false);
  kvapi::PhysicalDriveCreateReply reply;
  if (base::Error err = kvapi::daemon::PhysicalDriveCreate(request, &reply)) {
    return kvoutput::Outcome::Line(err);
  }
  std::vector<kvoutput::StatusLine> lines;
  bool any_failed = false;
  // A successful call can still hold failed drives, since each entry has its own code. Codes 0 and
  // 5, for example, give a PD line, an error line and the closing partial error.
  for (const auto& pd : reply.pds()) {
    if (pd.code() != 0) {
      any_failed = true;
      lines.push_back({base::Error::Coded(static_cast<uint32_t>(pd.code()), pd.error_message()),
                       pd.guid(),
                       {}});
    } else {
      lines.push_back({{}, "PD" + std::to_string(pd.pd_id()) + " (" + pd.guid() + ")", {}});
    }
  }
  base::Error err;
  if (any_failed) {
    err = kvoutput::CommandPartialError("Failed to create some PDs");
    lines.push_back({err, "", {}});
  }
  return kvoutput::Outcome::Lines(err, std::move(lines));
}

}  // namespace

std::unique_ptr<cli::Command> NewICreatePhysicalDriveCmd() {
  return NewNounCmd(NounSpec<Options>{
      .use = "physical_drive",
      .aliases = {"pd"},
      .short_text = "Create physical drives with interactive mode",
      .flags =
          [](cli::Command& cmd, Options& opts) {
            cmd.Flags().Bool(&opts.dblfwd, "dblfwd", 'f', false, "Door Bell Forwarding");
            cmd.Flags().Int32(&opts.numa_node, "numa-node", 'n', -1,
                              "Filter available NVMe drives by NUMA node");
          },
      .run = Run,
  });
}

}  // namespace subcmd::icreate
