/*
 * Lists drive groups from two sources, the daemon and the MD configuration, in one common row
 * type. PreRun splits the requested IDs between the sources, and Run gives ListDaemonThenMD one
 * reader for each source that is concerned. Without --dg-id both readers are set and return all
 * they have. PreRun has to come first, because Run and the readers rely on the flag and the two ID
 * lists it leaves in State.
 */
#include "subcmd/list/list_drive_group.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/args.h"
#include "common/size_str.h"
#include "kvapi/daemon.h"
#include "kvoutput/display_state.h"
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

// Sizes stay plain byte counts here; only the table turns them into readable text.
kvoutput::Json ToJson(const DriveGroup& d) {
  return {{"DgId", d.DgId},         {"Mode", d.Mode},         {"VdNum", d.VdNum},
          {"Capacity", d.Capacity}, {"Free", d.Free},         {"Used", d.Used},
          {"State", d.State},       {"Progress", d.Progress}, {"Status", d.Status}};
}

std::string DriveGroupStateText(const DriveGroup& d) {
  // Progress is tested first because its form prints the status as well; the other order would
  // lose the progress. State "A", progress "40%" and status "B" give "A (40% B)".
  if (!d.Progress.empty()) return d.State + " (" + d.Progress + " " + d.Status + ")";
  if (!d.Status.empty()) return d.State + " (" + d.Status + ")";
  return d.State;
}

void PrintListDriveGroupResult(cli::Command&, const std::vector<DriveGroup>& groups) {
  if (groups.empty()) {
    // Goes to standard error, so standard output stays empty when there is nothing to list.
    std::fputs("No DGs can be listed\n", stderr);
    return;
  }
  std::vector<kvoutput::Row> rows;
  rows.reserve(groups.size());
  for (const DriveGroup& d : groups) {
    rows.push_back({static_cast<int64_t>(d.DgId), d.Mode, static_cast<int64_t>(d.VdNum),
                    common::DecimalSizeStr(d.Capacity), common::DecimalSizeStr(d.Free),
                    common::DecimalSizeStr(d.Used), DriveGroupStateText(d)});
  }
  kvoutput::PrintTable({"DG ID", "Mode", "VD Num", "Capacity", "Free", "Used", "State"}, rows, 0,
                       false);
}

namespace {

struct State {
  DriveGroupListOptions opts;
  // When true, both ID lists are empty, and that stands for every DG, not for none.
  bool all = true;
  std::vector<int32_t> daemon_ids;  // in parsed order
  std::vector<int32_t> md_ids;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (base::Error err = RequireNoArgs(args)) return err;
  s.all = s.opts.DgIds.empty();
  // The lists are rebuilt from the option on each call, so IDs from an earlier one cannot pile up.
  s.daemon_ids.clear();
  s.md_ids.clear();
  if (s.all) return {};
  auto ids = common::ParseRangedStr2Int32(s.opts.DgIds);
  if (!ids.Ok()) {
    return kvoutput::SyntaxError("Specified DG ID in incorrect format: " + ids.Err().Message());
  }
  // Each ID goes to exactly one list. If all of them are daemon IDs, md_ids stays empty and Run
  // sets no MD reader.
  for (int32_t id : *ids)
    (shared::IsMDBacked(shared::IdKind::kDg, id) ? s.md_ids : s.daemon_ids).push_back(id);
  return {};
}

base::Error ListDaemonDGs(const State& s, std::vector<DriveGroup>& groups) {
  kvapi::DriveGroupListRequest request;
  for (int32_t id : s.daemon_ids) request.add_dg_ids(id);
  // Either all is set and no IDs were added, or the request names just the daemon's share of the
  // IDs.
  request.set_all(s.all);
  kvapi::DriveGroupListReply reply;
  if (base::Error err = kvapi::daemon::DriveGroupList(request, &reply)) {
    return err;
  }
  for (const auto& dg : reply.drive_groups()) {
    const kvoutput::DisplayState state = kvoutput::GetDGAState(dg);
    // Block counts become bytes at 4096 bytes a block: 262144 blocks are 1073741824 bytes.
    groups.push_back({dg.dg_id(), ModeWord(dg.mode()), dg.vd_num(), dg.block_num() * 4096,
                      dg.free_block_num() * 4096, dg.used_block_num() * 4096, state.state,
                      state.progress, state.status});
  }
  return {};
}

// The MD-backed DGs; the caller holds the MD configuration lock. A
// configuration that cannot be loaded adds nothing.
void ListMDDGs(const State& s, std::vector<DriveGroup>& groups) {
  auto config = mdutil::LoadMDConfig();
  if (!config.Ok()) return;
  // Map order is arbitrary; ascending keys keep the output reproducible.
  std::vector<uint32_t> keys;
  for (const auto& [key, dg] : config->dg_map()) {
    // A requested ID that the configuration lacks adds no row and no error. The key is widened to
    // int64_t so that a negative ID cannot match a large unsigned key: -1 stays different from
    // 4294967295.
    const bool wanted = s.all || std::find(s.md_ids.begin(), s.md_ids.end(),
                                           static_cast<int64_t>(key)) != s.md_ids.end();
    if (wanted) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  for (uint32_t key : keys) {
    // The keys were taken from this same map, so at() finds each of them.
    const kvapi::MDDriveGroup& dg = config->dg_map().at(key);
    // An MD-backed DG is reported as fully used: free is 0 and used equals the capacity. Progress
    // and status are empty, so the State column shows the bare state word.
    groups.push_back({dg.id(), dg.mode(), static_cast<int32_t>(dg.vds_size()), dg.capacity(), 0,
                      dg.capacity(), mdutil::GetDGState(dg), "", ""});
  }
}

kvoutput::Outcome Run(cli::Command& cmd, const State& s) {
  // A reader is left unset when specific IDs were given and none belongs to its source.
  ListParts<DriveGroup> parts;
  if (s.all || !s.daemon_ids.empty()) {
    parts.daemon = [&](std::vector<DriveGroup>& out) { return ListDaemonDGs(s, out); };
  }
  if (s.all || !s.md_ids.empty()) {
    // ListMDDGs has no failure to report, so an empty error is returned to fit the reader's
    // signature.
    parts.md = [&](std::vector<DriveGroup>& out) {
      ListMDDGs(s, out);
      return base::Error();
    };
  }
  return ListDaemonThenMD(cmd, parts, &DriveGroup::DgId, PrintListDriveGroupResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListDriveGroupCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "drive_group",
      .aliases = {"dg"},
      .short_text = "List drive groups",
      .example = "  # List all DGs on kavro\n"
                 "     kavroctl list drive_group\n"
                 "\n"
                 "  # List DG0\n"
                 "     kavroctl list drive_group --dg-id=0\n",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().StringList(&st.opts.DgIds, "dg-id", 'd', {},
                                   "Filter result by drive group ID");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::list
