#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/size_str.h"
#include "kvapi/daemon.h"
#include "kvoutput/json.h"
#include "kvoutput/table.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"
#include "subcmd/daemon_then_md_list.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::list {
namespace {

struct VirtualDriveListOptions {
  std::vector<std::string> DgIds;  // the texts given to --dg-id
  std::vector<std::string> VdIds;  // the texts given to --vd-id
};

struct VirtualDrive {
  int32_t VdId = 0;
  int32_t DgId = 0;
  uint64_t Size = 0;  // bytes
  std::string DevPath;
  std::string State;
  bool Exported = false;
};

// Size stays a raw byte count here, while the table shows it as scaled text.
kvoutput::Json ToJson(const VirtualDrive& d) {
  return {{"VdId", d.VdId},       {"DgId", d.DgId},   {"Size", d.Size},
          {"DevPath", d.DevPath}, {"State", d.State}, {"Exported", d.Exported}};
}

// With no rows the notice goes to stderr, and standard output gets nothing, not even the table
// header.
void PrintListVirtualDriveResult(cli::Command&, const std::vector<VirtualDrive>& drives) {
  if (drives.empty()) {
    std::fputs("No VDs can be listed\n", stderr);
    return;
  }
  std::vector<kvoutput::Row> rows;
  rows.reserve(drives.size());
  for (const VirtualDrive& d : drives) {
    rows.push_back({static_cast<int64_t>(d.VdId), static_cast<int64_t>(d.DgId),
                    common::DecimalSizeStr(d.Size), d.DevPath, d.State, d.Exported});
  }
  kvoutput::PrintTable({"VD ID", "DG ID", "Size", "Device Path", "State", "Exported"}, rows, 0,
                       false);
}

// Flag parsing fills opts and PreRun derives the rest from it. The field all is true exactly when
// all_dgs and all_vds both are, so a single filter clears it.
struct State {
  VirtualDriveListOptions opts;
  bool all = true;
  bool all_dgs = true;
  bool all_vds = true;
  std::vector<int32_t> daemon_dg_ids;  // in parsed order
  std::vector<int32_t> md_dg_ids;
  std::vector<int32_t> vd_ids;
};

// The 64-bit parameter lets signed and unsigned 32-bit IDs be compared without wrapping:
// 4294967295 does not match a stored -1.
bool Contains(const std::vector<int32_t>& ids, int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (base::Error err = RequireNoArgs(args)) return err;
  s.all = s.all_dgs = s.all_vds = true;
  s.daemon_dg_ids.clear();
  s.md_dg_ids.clear();
  s.vd_ids.clear();
  if (!s.opts.DgIds.empty()) {
    s.all = s.all_dgs = false;
    auto ids = common::ParseRangedStr2Int32(s.opts.DgIds);
    if (!ids.Ok()) {
      return kvoutput::SyntaxError("Specified DG ID in incorrect format: " + ids.Err().Message());
    }
    for (int32_t id : *ids)
      (shared::IsMDBacked(shared::IdKind::kDg, id) ? s.md_dg_ids : s.daemon_dg_ids).push_back(id);
  }
  if (!s.opts.VdIds.empty()) {
    s.all = s.all_vds = false;
    auto ids = common::ParseRangedStr2Int32(s.opts.VdIds);
    if (!ids.Ok()) {
      return kvoutput::SyntaxError("Specified VD ID in incorrect format: " + ids.Err().Message());
    }
    s.vd_ids = std::move(*ids);
  }
  return {};
}

base::Error ListDaemonVDs(const State& s, std::vector<VirtualDrive>& drives) {
  kvapi::VirtualDriveListRequest request;
  for (int32_t id : s.daemon_dg_ids) request.add_dg_ids(id);
  for (int32_t id : s.vd_ids) request.add_vd_ids(id);
  request.set_all(s.all);
  kvapi::VirtualDriveListReply reply;
  if (base::Error err = kvapi::daemon::VirtualDriveList(request, &reply)) {
    return err;
  }
  for (const auto& vd : reply.virtual_drives()) {
    drives.push_back({vd.vd_id(), vd.dg_id(), vd.block_num() * 4096, vd.dev_path(),
                      StateWord(vd.state()), vd.exported()});
  }
  return {};
}

// The MD-backed VDs; the caller holds the MD configuration lock. A
// configuration that cannot be loaded adds nothing.
void ListMDVDs(const State& s, std::vector<VirtualDrive>& drives) {
  auto config = mdutil::LoadMDConfig();
  if (!config.Ok()) return;
  // Map order is arbitrary; ascending keys keep the output reproducible.
  std::vector<uint32_t> dg_keys;
  for (const auto& [key, dg] : config->dg_map()) {
    // The filter tests the group's own ID; the map key is what gets sorted and looked up again
    // below.
    if (s.all_dgs || Contains(s.md_dg_ids, dg.id())) dg_keys.push_back(key);
  }
  std::sort(dg_keys.begin(), dg_keys.end());
  for (uint32_t dg_key : dg_keys) {
    const kvapi::MDDriveGroup& dg = config->dg_map().at(dg_key);
    std::vector<int32_t> vd_keys;
    for (const auto& [key, vd] : dg.vds()) {
      if (s.all_vds || Contains(s.vd_ids, vd.id())) vd_keys.push_back(key);
    }
    std::sort(vd_keys.begin(), vd_keys.end());
    for (int32_t vd_key : vd_keys) {
      const kvapi::MDVirtualDrive& vd = dg.vds().at(vd_key);
      const MDVirtualDriveView view = ViewMDVirtualDrive(vd);
      // MD-backed rows always show Exported as false.
      drives.push_back({vd.id(), vd.dg_id(), vd.capacity(), view.dev_path, view.state, false});
    }
  }
}

// Sorted by DG only: within a DG the daemon's order, then the MD-backed VDs.
kvoutput::Outcome Run(cli::Command& cmd, const State& s) {
  ListParts<VirtualDrive> parts;
  if (s.all_dgs || !s.daemon_dg_ids.empty()) {
    parts.daemon = [&](std::vector<VirtualDrive>& out) { return ListDaemonVDs(s, out); };
  }
  if (s.all_dgs || !s.md_dg_ids.empty()) {
    parts.md = [&](std::vector<VirtualDrive>& out) {
      ListMDVDs(s, out);
      return base::Error();
    };
  }
  return ListDaemonThenMD(cmd, parts, &VirtualDrive::DgId, PrintListVirtualDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListVirtualDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "virtual_drive",
      .aliases = {"vd"},
      .short_text = "List virtual drives",
      .example = "  # List all VDs\n"
                 "   kavroctl list virtual_drive\n"
                 "\n"
                 "  # List all VDs of DG0\n"
                 "    kavroctl list virtual_drive --dg-id=0\n"
                 "\n"
                 "  # List VD0, 1, 2 and 5 of DG0\n"
                 "    kavroctl list virtual_drive --dg-id=0 --vd-id=0-2,5",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().StringList(&st.opts.DgIds, "dg-id", 'd', {}, "List VDs of certain DG IDs");
            cmd.Flags().StringList(&st.opts.VdIds, "vd-id", 'v', {}, "List certain VD IDs");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::list
