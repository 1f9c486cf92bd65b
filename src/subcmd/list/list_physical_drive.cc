#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/size_str.h"
#include "kvapi/daemon.h"
#include "kvoutput/display_state.h"
#include "kvoutput/json.h"
#include "kvoutput/table.h"
#include "kvutils/check.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"
#include "subcmd/daemon_then_md_list.h"
#include "subcmd/md_physical_drive.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::list {
namespace {

struct PhysicalDrive {
  uint32_t PdId = 0;
  // Text rather than a number, since a PD outside any DG shows "N/A" here.
  std::string DgId;
  std::string Devpath;
  std::string Guid;
  std::string Model;
  uint64_t Capacity = 0;
  std::string SlotId;
  std::string State;
  std::string Progress;
  std::string Status;
  std::string Numa;
};

kvoutput::Json ToJson(const PhysicalDrive& d) {
  return {{"PdId", d.PdId},     {"DgId", d.DgId},   {"Devpath", d.Devpath},
          {"Guid", d.Guid},     {"Model", d.Model}, {"Capacity", d.Capacity},
          {"SlotId", d.SlotId}, {"State", d.State}, {"Progress", d.Progress},
          {"Status", d.Status}, {"Numa", d.Numa}};
}

// The State column: the state word, with progress and status in parentheses
// while rebuilding.
std::string PhysicalDriveStateText(const PhysicalDrive& d) {
  // Status is not shown on its own: state "Online", progress "35%" and status "Rebuilding" give
  // "Online (35% Rebuilding)", but an empty progress gives just "Online".
  if (d.Progress.empty()) return d.State;
  return d.State + " (" + d.Progress + " " + d.Status + ")";
}

void PrintListPhysicalDriveResult(cli::Command&, const std::vector<PhysicalDrive>& drives) {
  if (drives.empty()) {
    std::fputs("No PDs can be listed\n", stderr);
    return;
  }
  std::vector<kvoutput::Row> rows;
  size_t widest_guid = 0;
  for (const PhysicalDrive& d : drives) {
    rows.push_back({static_cast<uint64_t>(d.PdId), d.DgId, d.Devpath, d.Guid, d.Model,
                    common::DecimalSizeStr(d.Capacity), d.SlotId, d.Numa,
                    PhysicalDriveStateText(d)});
    widest_guid = std::max(widest_guid, d.Guid.size());
  }
  kvoutput::PrintTable({"PD ID", "DG ID", "Device Path", "NQN/WWID", "Model", "Capacity", "Slot ID",
                        "Numa Node", "State"},
                       rows, static_cast<int>(widest_guid), false);
}

struct Options {
  // -1 stands for no DG filter; PreRun and ListMDPDs test for exactly this value.
  int32_t dg_id = -1;
  bool all = false;
  bool free = false;
  bool locating = false;
  int32_t numa_node = -1;
};

// -1 marks a missing id; 0 is a valid one and prints as "0".
std::string IdOrNA(int32_t id) { return id == -1 ? "N/A" : std::to_string(id); }

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, Options& opts) {
  if (base::Error err = RequireNoArgs(args)) return err;
  opts.all = true;
  if (opts.free && opts.dg_id != -1) {
    return kvoutput::SyntaxError("Cannot specify DG when listing free PDs");
  }
  if (opts.dg_id != -1) opts.all = false;
  if (opts.free) opts.all = false;
  return {};
}

base::Error ListDaemonPDs(const Options& opts, std::vector<PhysicalDrive>& drives) {
  kvapi::PhysicalDriveListRequest request;
  request.set_dg_id(opts.dg_id);
  request.set_all(opts.all);
  request.set_free(opts.free);
  kvapi::PhysicalDriveListReply reply;
  if (base::Error err = kvapi::daemon::PhysicalDriveList(request, &reply)) {
    return err;
  }
  for (const auto& pd : reply.physical_drives()) {
    if (opts.locating && !pd.is_locating()) continue;
    if (opts.numa_node >= 0 && pd.numa_node() != opts.numa_node) continue;
    const kvoutput::DisplayState state = kvoutput::GetPDAState(pd);
    drives.push_back({pd.pd_id(), IdOrNA(pd.dg_id()), pd.devpath(), TrimTrailingBlanks(pd.guid()),
                      TrimTrailingBlanks(pd.model()), pd.sector_num() * shared::kSectorBytes,
                      IdOrNA(pd.slot_id()), state.state, state.progress, state.status,
                      kvutils::NumaNodeStr(pd.numa_node())});
  }
  return {};
}

// The MD-backed PDs; the caller holds the MD configuration lock.
base::Error ListMDPDs(const Options& opts, std::vector<PhysicalDrive>& drives) {
  auto config = mdutil::LoadMDConfig();
  if (!config.Ok()) return kvoutput::GeneralError("Failed to load MD config");
  if (shared::IsMDBacked(shared::IdKind::kDg, opts.dg_id) &&
      !config->dg_map().contains(static_cast<uint32_t>(opts.dg_id))) {
    return kvoutput::NonExistError("DG" + std::to_string(opts.dg_id) + " not found");
  }
  for (const auto& [key, pd] : config->pd_map()) {
    if (opts.dg_id != -1 && opts.dg_id != pd.dg_id()) continue;
    const MDPhysicalDriveView view = ViewMDPhysicalDrive(*config, pd);
    drives.push_back({static_cast<uint32_t>(pd.id()), IdOrNA(pd.dg_id()), view.devpath, view.guid,
                      view.model, pd.capacity(), pd.slot_id(), view.state, "", "", ""});
  }
  return {};
}

// Free and locating PDs are asked of the daemon alone, an MD-backed DG's PDs
// of the MD configuration alone.
kvoutput::Outcome Run(cli::Command& cmd, const Options& opts) {
  ListParts<PhysicalDrive> parts;
  if (!shared::IsMDBacked(shared::IdKind::kDg, opts.dg_id)) {
    parts.daemon = [&](std::vector<PhysicalDrive>& out) { return ListDaemonPDs(opts, out); };
  }
  if (!opts.free && !opts.locating) {
    parts.md = [&](std::vector<PhysicalDrive>& out) { return ListMDPDs(opts, out); };
  }
  return ListDaemonThenMD(cmd, parts, &PhysicalDrive::PdId, PrintListPhysicalDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListPhysicalDriveCmd() {
  return NewNounCmd(NounSpec<Options>{
      .use = "physical_drive",
      .aliases = {"pd"},
      .short_text = "List physical drives",
      .example = "  # List all PDs on kavro\n"
                 "     kavroctl list physical_drive\n"
                 "\n"
                 "   # List PDs not belong to any DG\n"
                 "     kavroctl list physical_drive --free\n"
                 "\n"
                 "   # List PDs in DG0\n"
                 "     kavroctl list physical_drive --dg-id=0\n"
                 "\n"
                 "   # List locating PDs\n"
                 "     kavroctl list physical_drive --locating",
      .flags =
          [](cli::Command& cmd, Options& opts) {
            cmd.Flags().Int32(&opts.dg_id, "dg-id", 'd', -1, "Filter result by drive group ID");
            cmd.Flags().Int32(&opts.numa_node, "numa-node", 'n', -1, "Filter by numa node");
            cmd.Flags().Bool(&opts.free, "free", 'f', false, "List unused PDs");
            cmd.Flags().Bool(&opts.locating, "locating", 'l', false, "List locating PDs");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::list
