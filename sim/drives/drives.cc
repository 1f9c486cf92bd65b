/*
 * Answers questions about physical drives and changes their records directly in the shared config_
 * message, with no cache of its own. A record is tied to a simulated drive by comparing its GUID
 * with the drive's nqn at lookup time, so a drive that leaves the inventory makes its PD missing
 * without an edit to the record. Size and state build on that lookup. The hot-spare role is kept
 * twice, as a flag on the record and as GUID lists per scope, and the two must change together.
 */
#include "sim/drives/drives.h"

#include <algorithm>
#include <cstdio>

#include "sim/common/rules.h"

namespace sim {

namespace {
constexpr uint32_t kLostFlags = kvapi::PDF_ERROR | kvapi::PDF_DISABLED;
}

kvapi::PhysicalDriveConfig* Drives::Pd(int id) {
  auto* m = config_->mutable_pd_map_v3();
  auto it = m->find(id);
  return it == m->end() ? nullptr : &it->second;
}

const kvapi::PhysicalDriveConfig* Drives::Pd(int id) const {
  auto it = config_->pd_map_v3().find(id);
  return it == config_->pd_map_v3().end() ? nullptr : &it->second;
}

int Drives::IdByGuid(const std::string& guid) const {
  for (const auto& [id, pd] : config_->pd_map_v3()) {
    if (pd.guid() == guid) return id;
  }
  return -1;
}

std::vector<int> Drives::Ids() const {
  std::vector<int> ids;
  for (const auto& [id, pd] : config_->pd_map_v3()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

int Drives::DriveIndexOf(const kvapi::PhysicalDriveConfig& pd) const {
  const auto& drives = inventory_->drives;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].nqn == pd.guid()) return static_cast<int>(i);
  }
  return -1;
}

const Drive* Drives::DriveOf(const kvapi::PhysicalDriveConfig& pd) const {
  int i = DriveIndexOf(pd);
  return i < 0 ? nullptr : &inventory_->drives[static_cast<size_t>(i)];
}

// A restricted size is returned even when the drive is missing, whereas UsableBlocks gives 0 then.
uint64_t Drives::Sectors(const kvapi::PhysicalDriveConfig& pd) const {
  if (pd.restricted_nr_sects() > 0) return pd.restricted_nr_sects();
  const Drive* d = DriveOf(pd);
  return d == nullptr ? 0 : d->capacity / kSector;
}

uint64_t Drives::UsableBlocks(const kvapi::PhysicalDriveConfig& pd) const {
  const Drive* d = DriveOf(pd);
  if (d == nullptr) return 0;
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  return sim::UsableBlocks(d->capacity, pd.restricted_nr_sects() * kSector);
}

bool Drives::Lost(const kvapi::PhysicalDriveConfig& pd) const {
  return (pd.flags() & kLostFlags) != 0 || DriveOf(pd) == nullptr;
}

bool Drives::Stale(const kvapi::PhysicalDriveConfig& pd) const {
  return !Lost(pd) && (pd.flags() & kvapi::PDF_DEGRADED) != 0;
}

// The order of the tests decides when flags overlap: absence beats them all, and in a DG PDF_ERROR
// with PDF_DEGRADED gives PDS_FAILED, not PDS_REBUILD.
kvapi::PhysicalDriveState Drives::State(const kvapi::PhysicalDriveConfig& pd) const {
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

Journal::Keys Drives::KeysOf(const kvapi::PhysicalDriveConfig& pd) const {
  Journal::Keys k = {{"pd_id", std::to_string(pd.pd_id())}, {"guid", pd.guid()}};
  if (pd.dg_id() >= 0) k["dg_id"] = std::to_string(pd.dg_id());
  return k;
}

// PDF_ERROR is left set, so a failed drive that is still present shows as PDS_UNCONFIGURED_BAD
// once released.
void Drives::Release(kvapi::PhysicalDriveConfig* pd) {
  pd->set_dg_id(-1);
  pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_USED | kvapi::PDF_DISABLED |
                                                     kvapi::PDF_DEGRADED));
  pd->set_rebuild_pos(0);
}

void Drives::SetBackupSlot(kvapi::PhysicalDriveConfig* pd, const Drive& drive) {
  unsigned d = 0, b = 0, dev = 0, f = 0;
  uint32_t domain = 0, bdf = 0;
  // "0000:17:02.1" gives (0x17 << 8) | (2 << 3) | 1 = 0x1711. An address that does not yield all
  // four numbers stores 0 in both fields.
  if (std::sscanf(drive.address.c_str(), "%x:%x:%x.%x", &d, &b, &dev, &f) == 4) {
    domain = d;
    bdf = (b << 8) | (dev << 3) | f;
  }
  pd->set_backup_slot_domain(domain);
  pd->set_backup_slot_bdf(bdf);
}

std::vector<int> Drives::HotspareScope(const std::string& guid) const {
  std::vector<int> scope;
  for (const auto& [dg_id, spares] : config_->hotspares()) {
    for (const std::string& g : spares.pd_guids()) {
      if (g == guid) scope.push_back(dg_id);
    }
  }
  std::sort(scope.begin(), scope.end());
  return scope;
}

std::vector<std::string> Drives::Hotspares(int scope) const {
  auto it = config_->hotspares().find(scope);
  if (it == config_->hotspares().end()) return {};
  return {it->second.pd_guids().begin(), it->second.pd_guids().end()};
}

void Drives::MakeHotspare(kvapi::PhysicalDriveConfig* pd, const std::vector<int>& scope) {
  // Drops the old scopes, so the new list replaces them. It also clears the flag, which is why the
  // flag is set last.
  RemoveHotspare(pd->guid());
  for (int dg_id : scope) (*config_->mutable_hotspares())[dg_id].add_pd_guids(pd->guid());
  pd->set_flags(pd->flags() | kvapi::PDF_HOTSPARE);
}

void Drives::RemoveHotspare(const std::string& guid) {
  auto* m = config_->mutable_hotspares();
  std::vector<int> empty;
  for (auto& [dg_id, spares] : *m) {
    auto* list = spares.mutable_pd_guids();
    // Walks backwards so that an erase shifts only entries already seen.
    for (int i = list->size() - 1; i >= 0; --i) {
      if (list->Get(i) == guid) list->erase(list->begin() + i);
    }
    if (list->empty()) empty.push_back(dg_id);
  }
  // Erased after the loop, since removing a map entry during the range-for would invalidate its
  // iterator.
  for (int id : empty) m->erase(id);
  int pd_id = IdByGuid(guid);
  if (pd_id >= 0) {
    kvapi::PhysicalDriveConfig* pd = Pd(pd_id);
    pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_HOTSPARE));
  }
}

void Drives::DropHotspareScope(int dg_id) {
  auto hs = config_->hotspares().find(dg_id);
  if (hs == config_->hotspares().end()) return;
  // Copied because the erase below destroys the list. A spare of DG 2 and DG 3 keeps its role when
  // 2 goes, as HotspareScope still finds 3.
  std::vector<std::string> guids(hs->second.pd_guids().begin(), hs->second.pd_guids().end());
  config_->mutable_hotspares()->erase(dg_id);
  for (const std::string& g : guids) {
    if (HotspareScope(g).empty()) RemoveHotspare(g);
  }
}

// Rebuilt from empty so that erased IDs vanish. Put and Erase leave this map alone, so call it
// after them.
void Drives::SyncIdMap() {
  config_->mutable_pd_id_map()->clear();
  for (const auto& [id, pd] : config_->pd_map_v3()) (*config_->mutable_pd_id_map())[id] = pd.guid();
}

}  // namespace sim
