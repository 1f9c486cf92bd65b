#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/size_str.h"
#include "kvapi/daemon.h"
#include "kvoutput/json.h"
#include "kvoutput/table.h"
#include "kvutils/check.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::list {
namespace {

struct NVMeDrive {
  std::string DevPath;
  std::string Model;
  std::string NQN;
  int32_t Nsid = 0;
  uint64_t Capacity = 0;
  std::string Numa;
  std::string Address;
};

kvoutput::Json ToJson(const NVMeDrive& d) {
  return {{"DevPath", d.DevPath},   {"Model", d.Model}, {"NQN", d.NQN},        {"Nsid", d.Nsid},
          {"Capacity", d.Capacity}, {"Numa", d.Numa},   {"Address", d.Address}};
}

void PrintListNVMeDriveResult(cli::Command&, const std::vector<NVMeDrive>& drives) {
  if (drives.empty()) {
    std::fputs("No NVMe drives can be listed\n", stderr);
    return;
  }
  std::vector<kvoutput::Row> rows;
  size_t widest_nqn = 0;
  for (const NVMeDrive& d : drives) {
    rows.push_back({d.DevPath, d.Model, d.NQN, static_cast<int64_t>(d.Nsid),
                    common::DecimalSizeStr(d.Capacity), d.Numa, d.Address});
    // Trailing blanks were cut in Run, so padding does not count towards the width.
    widest_nqn = std::max(widest_nqn, d.NQN.size());
  }
  kvoutput::PrintTable(
      {"Device Path", "Model", "NQN/WWID", "NSID", "Capacity", "Numa Node", "Address"}, rows,
      static_cast<int>(widest_nqn), false);
}

struct Options {
  // Any negative value turns the filter off; 0 is a real node.
  int32_t numa_node = -1;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, Options&) {
  return RequireNoArgs(args);
}

kvoutput::Outcome Run(cli::Command& cmd, const Options& opts) {
  kvapi::NVMeDriveListReply reply;
  if (base::Error err = kvapi::daemon::NVMeDriveList(kvapi::NVMeDriveListRequest{}, &reply)) {
    return err;
  }
  std::vector<NVMeDrive> drives;
  for (const auto& d : reply.nvme_drives()) {
    if (d.binded()) continue;
    if (opts.numa_node >= 0 && d.numa_node() != opts.numa_node) continue;
    drives.push_back({d.dev_path(), TrimTrailingBlanks(d.model()), TrimTrailingBlanks(d.nqn()),
                      d.nsid(), d.capacity(), kvutils::NumaNodeStr(d.numa_node()), d.address()});
  }
  std::stable_sort(drives.begin(), drives.end(),
                   [](const NVMeDrive& a, const NVMeDrive& b) { return a.DevPath < b.DevPath; });
  return kvoutput::Outcome::Result(cmd, {}, std::move(drives), PrintListNVMeDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListNVMeDriveCmd() {
  return NewNounCmd(NounSpec<Options>{
      .use = "nvme_drive",
      .aliases = {"nd"},
      .short_text = "List NVMe drives",
      .example =
          "  # List all NVMe drives that can be created as PD.\n    kavroctl list nvme_drive",
      .flags =
          [](cli::Command& cmd, Options& opts) {
            cmd.Flags().Int32(&opts.numa_node, "numa-node", 'n', -1, "Filter by numa node");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::list
