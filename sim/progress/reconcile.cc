// What a change of state starts at once: hot-spare takeovers, the rebuild
// choice, aborting checks of DGs that are no longer OPTIMAL.
#include <algorithm>

#include "sim/common/rules.h"
#include "sim/events/catalogue.h"
#include "sim/progress/progress.h"

namespace sim {

// The order matters: a takeover starts the rebuild of a new member, which SelectRebuild must
// already see when it chooses a group.
void Progress::Reconcile() {
  HotspareTakeovers();
  SelectRebuild();
  checks_->CheckHealth();
}

// Replaces lost members one per pass until none is lost, no spare fits or the group no longer
// serves. RAID0 is left out, as it has no redundancy to rebuild a member from.
void Progress::HotspareTakeovers() {
  for (int dg_id : groups_->Ids()) {
    kvapi::DriveGroupConfig* dg = groups_->Dg(dg_id);
    if (dg->mode() == kvapi::DGM_RAID0) continue;
    for (int guard = 0; guard < 64; ++guard) {
      if (!groups_->Serves(*dg)) break;
      // The first lost member, by position.
      std::vector<int> positions;
      // A protobuf map has no defined iteration order, so positions are sorted to make the choice
      // repeatable. With positions 1 and 4 lost, 1 gets the first spare.
      for (const auto& [pos, guid] : dg->physical_drives_map()) positions.push_back(pos);
      std::sort(positions.begin(), positions.end());
      int lost_pos = -1;
      for (int pos : positions) {
        int pd_id = drives_->IdByGuid(dg->physical_drives_map().at(pos));
        const kvapi::PhysicalDriveConfig* pd = pd_id >= 0 ? drives_->Pd(pd_id) : nullptr;
        // A GUID that matches no known drive counts as lost too.
        if (pd == nullptr || drives_->Lost(*pd)) {
          lost_pos = pos;
          break;
        }
      }
      if (lost_pos < 0) break;
      // A dedicated spare first, then a global one, large enough.
      kvapi::PhysicalDriveConfig* spare = nullptr;
      // Scope -1 is the global list. For group 3 the lists are tried as 3, then -1, and the first
      // fitting drive wins, not the smallest.
      for (int scope : {dg_id, -1}) {
        for (const std::string& g : drives_->Hotspares(scope)) {
          int id = drives_->IdByGuid(g);
          kvapi::PhysicalDriveConfig* c = id >= 0 ? drives_->Pd(id) : nullptr;
          if (c == nullptr || c->dg_id() >= 0 || drives_->State(*c) != kvapi::PDS_HOTSPARE)
            continue;
          if (drives_->UsableBlocks(*c) < groups_->MemberBlocks(*dg)) continue;
          spare = c;
          break;
        }
        if (spare) break;
      }
      // Ends the work on this group only; another may have its own spare or need less space.
      if (spare == nullptr) break;
      // A copy, because the map entry is overwritten below while the old GUID is still needed to
      // find the drive to release.
      std::string old_guid = dg->physical_drives_map().at(lost_pos);
      int old_id = drives_->IdByGuid(old_guid);
      // The spare leaves its list only after the search loops have ended, so the list is not
      // changed while it is being walked.
      drives_->RemoveHotspare(spare->guid());
      (*dg->mutable_physical_drives_map())[lost_pos] = spare->guid();
      spare->set_dg_id(dg_id);
      spare->set_flags((spare->flags() | kvapi::PDF_USED) &
                       ~static_cast<uint32_t>(kvapi::PDF_HOTSPARE));
      if (old_id >= 0) drives_->Release(drives_->Pd(old_id));
      Journal::Keys k = drives_->KeysOf(*spare);
      k["old_pd_id"] = std::to_string(old_id);
      journal_->Emit(kEvPdHotspareTakeover, kvapi::EVS_WARN, std::move(k));
      groups_->StartMemberRebuild(spare);
    }
  }
}

// Keeps the current group for as long as it serves and has a stale member, and otherwise takes the
// first such group in Ids order. Returning early for a kept group also prevents its start events
// from being repeated on every Reconcile.
void Progress::SelectRebuild() {
  auto needs = [&](const kvapi::DriveGroupConfig& dg) {
    if (!groups_->Serves(dg)) return false;
    for (int id : groups_->Members(dg)) {
      const kvapi::PhysicalDriveConfig* pd = id >= 0 ? drives_->Pd(id) : nullptr;
      if (pd && drives_->Stale(*pd)) return true;
    }
    return false;
  };
  if (groups_->Rebuilding() >= 0) {
    const kvapi::DriveGroupConfig* dg = groups_->Dg(groups_->Rebuilding());
    if (dg && needs(*dg)) return;
  }
  groups_->SetRebuilding(-1);
  for (int id : groups_->Ids()) {
    kvapi::DriveGroupConfig* dg = groups_->Dg(id);
    if (!needs(*dg)) continue;
    groups_->SetRebuilding(id);
    journal_->Emit(kEvDgRebuildStarted, kvapi::EVS_INFO,
                   {{"dg_id", std::to_string(id)}, {"speed", SpeedName(dg->rebuild_speed())}});
    for (int pd_id : groups_->Members(*dg)) {
      kvapi::PhysicalDriveConfig* pd = pd_id >= 0 ? drives_->Pd(pd_id) : nullptr;
      if (pd && drives_->Stale(*pd))
        journal_->Emit(kEvPdRebuildStarted, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    }
    break;
  }
}

}  // namespace sim
