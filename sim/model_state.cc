// States derived from the configuration: what a PD or DG reports.
#include <algorithm>

#include "sim/model.h"
#include "sim/model_rules.h"

namespace sim {

namespace {
// Either flag makes a member lost, whatever its other flags say.
constexpr uint32_t kLostFlags = kvapi::PDF_ERROR | kvapi::PDF_DISABLED;
}

// A drive that is absent has no flag for it, so the lookup is part of the test.
bool Model::MemberLost(const kvapi::PhysicalDriveConfig& pd) const {
  return (pd.flags() & kLostFlags) != 0 || DriveOf(pd) == nullptr;
}

// Lost wins over stale: a degraded member that then fails is no longer a rebuild target.
bool Model::MemberStale(const kvapi::PhysicalDriveConfig& pd) const {
  return !MemberLost(pd) && (pd.flags() & kvapi::PDF_DEGRADED) != 0;
}

// The order of the tests sets the priority: absence first, then error, then the flags that depend
// on membership. A disabled and degraded member is therefore offline, not rebuilding.
kvapi::PhysicalDriveState Model::PdState(const kvapi::PhysicalDriveConfig& pd) const {
  bool in_dg = pd.dg_id() >= 0;
  if (DriveOf(pd) == nullptr) return kvapi::PDS_MISSING;
  if (pd.flags() & kvapi::PDF_ERROR) return in_dg ? kvapi::PDS_FAILED : kvapi::PDS_UNCONFIGURED_BAD;
  if (in_dg) {
    if (pd.flags() & kvapi::PDF_DISABLED) return kvapi::PDS_OFFLINE;
    if (pd.flags() & kvapi::PDF_DEGRADED) return kvapi::PDS_REBUILD;
    return kvapi::PDS_ONLINE;
  }
  if (pd.flags() & kvapi::PDF_HOTSPARE) return kvapi::PDS_HOTSPARE;
  return kvapi::PDS_UNCONFIGURED_GOOD;
}

// Stale members count as unavailable, since their data is incomplete, but are tallied apart from
// lost ones. A group with stale members alone is in recovery; one lost member makes it degraded.
kvapi::DriveGroupState Model::DgState(const kvapi::DriveGroupConfig& dg) const {
  std::vector<int> members = Members(dg);
  int n = static_cast<int>(members.size());
  std::vector<bool> unavailable(members.size(), false);
  int lost = 0, stale = 0, down = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    auto it = config_.pd_map_v3().find(members[i]);
    if (members[i] < 0 || it == config_.pd_map_v3().end() || MemberLost(it->second)) {
      unavailable[i] = true;
      ++lost;
    } else if (MemberStale(it->second)) {
      unavailable[i] = true;
      ++stale;
    }
    if (unavailable[i]) ++down;
  }
  if (n == 0 || !ServesData(dg.mode(), unavailable)) {
    return (dg.flags() & kvapi::DGF_RESCUE) ? kvapi::DGS_RESCUE : kvapi::DGS_FAILED;
  }
  if (lost > 0) {
    // Partial means that redundancy is left. A four-way RAID1 with two members down is partially
    // degraded (2 < 3), with three down it is degraded. RAID6 qualifies with one down.
    bool partial = (dg.mode() == kvapi::DGM_RAID6 && down == 1) ||
                   (dg.mode() == kvapi::DGM_RAID1 && n > 2 && down < n - 1);
    return partial ? kvapi::DGS_PARTIALLY_DEGRADED : kvapi::DGS_DEGRADED;
  }
  if (stale > 0) return kvapi::DGS_RECOVERY;
  if (dg.flags() & kvapi::DGF_RESYNC) return kvapi::DGS_RESYNC;
  if (dg.flags() & kvapi::DGF_INIT) return kvapi::DGS_INIT;
  return kvapi::DGS_OPTIMAL;
}

bool Model::DgServes(const kvapi::DriveGroupConfig& dg) const {
  kvapi::DriveGroupState s = DgState(dg);
  return s != kvapi::DGS_FAILED && s != kvapi::DGS_RESCUE;
}

bool Model::DgHasLostOrStale(const kvapi::DriveGroupConfig& dg) const {
  for (int id : Members(dg)) {
    auto it = config_.pd_map_v3().find(id);
    if (id < 0 || it == config_.pd_map_v3().end()) return true;
    if (MemberLost(it->second) || MemberStale(it->second)) return true;
  }
  return false;
}

// Also decides whether RunUntil moves sync_pos, so a group that fails this test stands still.
bool Model::SyncActive(const kvapi::DriveGroupConfig& dg) const {
  return (dg.flags() & (kvapi::DGF_INIT | kvapi::DGF_RESYNC)) != 0 && !DgHasLostOrStale(dg) &&
         DgServes(dg);
}

// Gives the group itself if it is rebuilding or syncing, otherwise whichever group is rebuilding,
// or -1 if none is.
int Model::RunningDgFor(const kvapi::DriveGroupConfig& dg) const {
  if (rebuilding_dg_ == dg.dg_id() || SyncActive(dg)) return dg.dg_id();
  return rebuilding_dg_;
}

void Model::SyncPositions(const kvapi::DriveGroupConfig& dg, uint64_t* cur, uint64_t* end) const {
  *cur = 0;
  *end = 0;
  // Without either flag both outputs stay 0. The position is capped so that it cannot exceed the
  // end.
  if (dg.flags() & (kvapi::DGF_INIT | kvapi::DGF_RESYNC)) {
    *end = MemberBlocks(dg) * (kBlock / kSector);
    *cur = std::min(dg.sync_pos(), *end);
  }
}

}  // namespace sim
