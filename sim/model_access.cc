// Lookups over the configuration and the inventory.
#include <algorithm>

#include "sim/model.h"
#include "sim/model_rules.h"

namespace sim {

// Uses find because operator[] would insert an empty PD for an unknown ID. The pointer reaches
// into config_, so edits through it take effect at once, and it must not outlive the entry.
kvapi::PhysicalDriveConfig* Model::Pd(int pd_id) {
  auto* m = config_.mutable_pd_map_v3();
  auto it = m->find(pd_id);
  return it == m->end() ? nullptr : &it->second;
}

kvapi::DriveGroupConfig* Model::Dg(int dg_id) {
  auto* m = config_.mutable_dg_map();
  auto it = m->find(dg_id);
  return it == m->end() ? nullptr : &it->second;
}

kvapi::VirtualDriveConfig* Model::Vd(int dg_id, int vd_id) {
  kvapi::DriveGroupConfig* dg = Dg(dg_id);
  if (dg == nullptr) return nullptr;
  auto* m = dg->mutable_virtual_drives_map();
  auto it = m->find(vd_id);
  return it == m->end() ? nullptr : &it->second;
}

int Model::PdIdByGuid(const std::string& guid) const {
  for (const auto& [id, pd] : config_.pd_map_v3()) {
    if (pd.guid() == guid) return id;
  }
  return -1;
}

// Ties a configured PD to a physical drive by comparing its GUID with the drive's NQN; -1 means
// the inventory has no such drive.
int Model::DriveIndexOf(const kvapi::PhysicalDriveConfig& pd) const {
  const auto& drives = options_.inventory.drives;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].nqn == pd.guid()) return static_cast<int>(i);
  }
  return -1;
}

const Drive* Model::DriveOf(const kvapi::PhysicalDriveConfig& pd) const {
  int i = DriveIndexOf(pd);
  return i < 0 ? nullptr : &options_.inventory.drives[static_cast<size_t>(i)];
}

// Protobuf maps iterate in no fixed order, so the IDs are sorted to give callers a stable one.
std::vector<int> Model::PdIds() const {
  std::vector<int> ids;
  for (const auto& [id, pd] : config_.pd_map_v3()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<int> Model::DgIds() const {
  std::vector<int> ids;
  for (const auto& [id, dg] : config_.dg_map()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Ordered by position in the group, not by PD ID: positions 0, 1, 2 holding PD7, PD3, PD5 give 7,
// 3, 5. A GUID with no PD yields -1 and keeps its slot, so callers must check what Pd returns.
std::vector<int> Model::Members(const kvapi::DriveGroupConfig& dg) const {
  std::vector<int> positions;
  for (const auto& [pos, guid] : dg.physical_drives_map()) positions.push_back(pos);
  std::sort(positions.begin(), positions.end());
  std::vector<int> out;
  for (int pos : positions) out.push_back(PdIdByGuid(dg.physical_drives_map().at(pos)));
  return out;
}

uint64_t Model::PdSectors(const kvapi::PhysicalDriveConfig& pd) const {
  if (pd.restricted_nr_sects() > 0) return pd.restricted_nr_sects();
  const Drive* d = DriveOf(pd);
  return d == nullptr ? 0 : d->capacity / kSector;
}

// Unlike PdSectors, a missing drive counts as 0 here even when a restricted size is set.
uint64_t Model::PdUsableBlocks(const kvapi::PhysicalDriveConfig& pd) const {
  const Drive* d = DriveOf(pd);
  if (d == nullptr) return 0;
  return UsableBlocks(d->capacity, pd.restricted_nr_sects() * kSector);
}

// Returns 0 rather than dividing by zero when the mode and member count give no data members.
uint64_t Model::MemberBlocks(const kvapi::DriveGroupConfig& dg) const {
  int n = dg.physical_drives_map_size();
  int data = DataMembers(dg.mode(), n);
  return data > 0 ? dg.block_num() / static_cast<uint64_t>(data) : 0;
}

std::vector<int> Model::HotspareScope(const std::string& guid) const {
  std::vector<int> scope;
  for (const auto& [dg_id, spares] : config_.hotspares()) {
    for (const std::string& g : spares.pd_guids()) {
      if (g == guid) scope.push_back(dg_id);
    }
  }
  std::sort(scope.begin(), scope.end());
  return scope;
}

// Compares guid after erasing entries, so the caller must not pass a reference into these lists;
// DriveGroupDelete copies them first.
void Model::RemoveHotspare(const std::string& guid) {
  auto* m = config_.mutable_hotspares();
  // Emptied lists are erased after the loop, as erasing inside it would invalidate the iterator.
  std::vector<int> empty;
  for (auto& [dg_id, spares] : *m) {
    auto* list = spares.mutable_pd_guids();
    for (int i = list->size() - 1; i >= 0; --i) {
      if (list->Get(i) == guid) list->erase(list->begin() + i);
    }
    if (list->empty()) empty.push_back(dg_id);
  }
  for (int id : empty) m->erase(id);
  int pd_id = PdIdByGuid(guid);
  if (pd_id >= 0) {
    kvapi::PhysicalDriveConfig* pd = Pd(pd_id);
    pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_HOTSPARE));
  }
}

}  // namespace sim
