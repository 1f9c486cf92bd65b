/*
 * Works out what a drive group reports from its stored record and the condition of its members.
 * State is computed afresh on each call, and the serving, sync, event and derived-field methods
 * build on it. RecordStates sets the baseline that EmitTransitions compares with and then
 * replaces. SyncDerived copies computed values into the records, so it must run again after a
 * change to members, flags or virtual drives, or those copies go stale.
 */
#include "sim/groups/groups.h"

#include <algorithm>

#include "sim/common/rules.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

// Cuts at the first underscore only, so DGS_PARTIALLY_DEGRADED becomes PARTIALLY_DEGRADED.
std::string StateName(kvapi::DriveGroupState s) {
  std::string n = kvapi::DriveGroupState_Name(s);
  auto u = n.find('_');
  return u == std::string::npos ? n : n.substr(u + 1);
}

}  // namespace

// The pointer leads into the configuration's map, so it must not be used after Erase of the same
// ID. Null when there is no such group.
kvapi::DriveGroupConfig* Groups::Dg(int id) {
  auto* m = config_->mutable_dg_map();
  auto it = m->find(id);
  return it == m->end() ? nullptr : &it->second;
}

const kvapi::DriveGroupConfig* Groups::Dg(int id) const {
  auto it = config_->dg_map().find(id);
  return it == config_->dg_map().end() ? nullptr : &it->second;
}

kvapi::VirtualDriveConfig* Groups::Vd(int dg_id, int vd_id) {
  kvapi::DriveGroupConfig* dg = Dg(dg_id);
  if (dg == nullptr) return nullptr;
  auto* m = dg->mutable_virtual_drives_map();
  auto it = m->find(vd_id);
  return it == m->end() ? nullptr : &it->second;
}

std::vector<int> Groups::Ids() const {
  std::vector<int> ids;
  for (const auto& [id, dg] : config_->dg_map()) ids.push_back(id);
  // Protobuf maps have no defined order; sorting gives events and updates a steady one.
  std::sort(ids.begin(), ids.end());
  return ids;
}

void Groups::Erase(int id) {
  config_->mutable_dg_map()->erase(id);
  runtime_.seen.erase(id);
  // Without this, a later group with the same ID would appear to be rebuilding.
  if (runtime_.rebuilding == id) runtime_.rebuilding = -1;
}

// The result is indexed by rank, not by the map key: keys 0, 2 and 5 give indexes 0, 1 and 2. A
// caller that needs the key must sort the keys the same way, as Replace does.
std::vector<int> Groups::Members(const kvapi::DriveGroupConfig& dg) const {
  std::vector<int> positions;
  for (const auto& [pos, guid] : dg.physical_drives_map()) positions.push_back(pos);
  std::sort(positions.begin(), positions.end());
  std::vector<int> out;
  out.reserve(positions.size());
  for (int pos : positions) out.push_back(drives_->IdByGuid(dg.physical_drives_map().at(pos)));
  return out;
}

// The group's blocks are shared among its data members only: 4000 blocks over 4 data members give
// 1000 each. With no data members the result is 0, which avoids a division by zero.
uint64_t Groups::MemberBlocks(const kvapi::DriveGroupConfig& dg) const {
  int n = dg.physical_drives_map_size();
  int data = DataMembers(dg.mode(), n);
  return data > 0 ? dg.block_num() / static_cast<uint64_t>(data) : 0;
}

kvapi::DriveGroupState Groups::State(const kvapi::DriveGroupConfig& dg) const {
  std::vector<int> members = Members(dg);
  int n = static_cast<int>(members.size());
  std::vector<bool> unavailable(members.size(), false);
  int lost = 0, stale = 0, down = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    // A position whose GUID names no PD counts as lost, just as a lost drive does.
    const kvapi::PhysicalDriveConfig* pd = members[i] < 0 ? nullptr : drives_->Pd(members[i]);
    if (pd == nullptr || drives_->Lost(*pd)) {
      unavailable[i] = true;
      ++lost;
    } else if (drives_->Stale(*pd)) {
      unavailable[i] = true;
      ++stale;
    }
    if (unavailable[i]) ++down;
  }
  // This test comes first because no later state may hide that the data is not served. An empty
  // group ends here too.
  if (n == 0 || !ServesData(dg.mode(), unavailable)) {
    return (dg.flags() & kvapi::DGF_RESCUE) ? kvapi::DGS_RESCUE : kvapi::DGS_FAILED;
  }
  if (lost > 0) {
    // Partial means that another member can still go. down also counts stale members, so RAID6
    // with one lost and one stale is DEGRADED. RAID1 with 4 members is partial at 2 down (2 < 3)
    // but not at 3.
    bool partial = (dg.mode() == kvapi::DGM_RAID6 && down == 1) ||
                   (dg.mode() == kvapi::DGM_RAID1 && n > 2 && down < n - 1);
    return partial ? kvapi::DGS_PARTIALLY_DEGRADED : kvapi::DGS_DEGRADED;
  }
  // From here no member is lost. The order sets what is reported when several apply: recovery
  // hides a resync, and a resync hides an initialisation.
  if (stale > 0) return kvapi::DGS_RECOVERY;
  if (dg.flags() & kvapi::DGF_RESYNC) return kvapi::DGS_RESYNC;
  if (dg.flags() & kvapi::DGF_INIT) return kvapi::DGS_INIT;
  return kvapi::DGS_OPTIMAL;
}

bool Groups::Serves(const kvapi::DriveGroupConfig& dg) const {
  kvapi::DriveGroupState s = State(dg);
  return s != kvapi::DGS_FAILED && s != kvapi::DGS_RESCUE;
}

bool Groups::HasLostOrStale(const kvapi::DriveGroupConfig& dg) const {
  for (int id : Members(dg)) {
    const kvapi::PhysicalDriveConfig* pd = id < 0 ? nullptr : drives_->Pd(id);
    if (pd == nullptr) return true;
    if (drives_->Lost(*pd) || drives_->Stale(*pd)) return true;
  }
  return false;
}

// The flag alone only says that work is left; it stands still while a member is lost or stale.
bool Groups::SyncActive(const kvapi::DriveGroupConfig& dg) const {
  return (dg.flags() & (kvapi::DGF_INIT | kvapi::DGF_RESYNC)) != 0 && !HasLostOrStale(dg) &&
         Serves(dg);
}

void Groups::SyncPositions(const kvapi::DriveGroupConfig& dg, uint64_t* cur, uint64_t* end) const {
  *cur = 0;
  *end = 0;
  // The flags decide here, not SyncActive, so a run that is held up still reports where it stands.
  // The position is capped so that it cannot pass the end.
  if (dg.flags() & (kvapi::DGF_INIT | kvapi::DGF_RESYNC)) {
    *end = MemberBlocks(dg) * (kBlock / kSector);
    *cur = std::min(dg.sync_pos(), *end);
  }
}

// A group's own work comes before a rebuild elsewhere: while group 3 rebuilds, group 1 gets 1 if
// it is initialising and 3 if it is idle.
int Groups::RunningFor(const kvapi::DriveGroupConfig& dg) const {
  if (runtime_.rebuilding == dg.dg_id() || SyncActive(dg)) return dg.dg_id();
  return runtime_.rebuilding;
}

void Groups::StartMemberRebuild(kvapi::PhysicalDriveConfig* pd) {
  pd->set_flags(pd->flags() | kvapi::PDF_DEGRADED);
  pd->set_rebuild_pos(0);
  // The test for >= 0 is needed because -1 means no rebuild, and a PD outside any group also has a
  // negative dg_id. If another group is being rebuilt, the member is only marked and no event is
  // emitted here.
  if (runtime_.rebuilding >= 0 && runtime_.rebuilding == pd->dg_id()) {
    journal_->Emit(kEvPdRebuildStarted, kvapi::EVS_INFO, drives_->KeysOf(*pd));
  }
}

void Groups::RecordStates() {
  runtime_.seen.clear();
  for (int id : Ids()) runtime_.seen[id] = State(*Dg(id));
}

void Groups::EmitTransitions() {
  std::map<int, kvapi::DriveGroupState> now;
  for (int id : Ids()) now[id] = State(*Dg(id));
  for (const auto& [id, state] : now) {
    auto it = runtime_.seen.find(id);
    // A group not seen before is recorded below without an event.
    if (it == runtime_.seen.end() || it->second == state) continue;
    kvapi::DriveGroupState from = it->second;
    const std::string dg_id = std::to_string(id);
    switch (state) {
      case kvapi::DGS_DEGRADED:
      // Both states share one event, so a move between them emits it again with the new state in
      // its keys.
      case kvapi::DGS_PARTIALLY_DEGRADED:
        journal_->Emit(kEvDgDegraded, kvapi::EVS_WARN,
                       {{"dg_id", dg_id}, {"state", StateName(state)}});
        break;
      case kvapi::DGS_FAILED:
        journal_->Emit(kEvDgFailed, kvapi::EVS_CRITICAL, {{"dg_id", dg_id}});
        break;
      case kvapi::DGS_OPTIMAL:
        // The end of an initialisation or resync is not announced as a return to optimal.
        if (from == kvapi::DGS_INIT || from == kvapi::DGS_RESYNC) break;
        journal_->Emit(kEvDgOptimal, kvapi::EVS_INFO, {{"dg_id", dg_id}});
        break;
      default:
        journal_->Emit(kEvDgStateChanged, kvapi::EVS_INFO,
                       {{"dg_id", dg_id}, {"from", StateName(from)}, {"to", StateName(state)}});
        break;
    }
  }
  // Replacing the whole map forgets erased groups and makes a second call without changes emit
  // nothing.
  runtime_.seen = std::move(now);
}

void Groups::SyncDerived() {
  for (int id : Ids()) {
    kvapi::DriveGroupConfig* dg = Dg(id);
    kvapi::DriveGroupState state = State(*dg);
    uint64_t used = 0;
    for (auto& [vd_id, vd] : *dg->mutable_virtual_drives_map()) {
      vd.set_state(state);
      used += vd.block_num();
    }
    dg->set_used_block_num(used);
    // The values are unsigned: 120 used of 100 would wrap to a huge number, so it gives 0.
    dg->set_free_block_num(dg->block_num() > used ? dg->block_num() - used : 0);
  }
}

}  // namespace sim
