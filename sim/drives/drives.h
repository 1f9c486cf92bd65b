// The physical-drive part of the model: the PD records (pd_map_v3, and
// pd_id_map derived from it), the hot-spare roles (hotspares), the simulated
// drives they sit on, and the rules that read them: a PD's drive, usable size
// and state. The drive-group side of a PD (its DG's state, rebuild progress)
// is the groups part's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavroapi.pb.h"
#include "sim/events/journal.h"
#include "sim/store/inventory.h"

namespace sim {

class Drives {
 public:
  // inventory and config must outlive the part.
  Drives(const Inventory* inventory, kvapi::KavroConfig* config)
      : inventory_(inventory), config_(config) {}

  const std::vector<Drive>& drives() const { return inventory_->drives; }

  kvapi::PhysicalDriveConfig* Pd(int id);
  const kvapi::PhysicalDriveConfig* Pd(int id) const;
  int IdByGuid(const std::string& guid) const;  // -1 when no PD has it
  std::vector<int> Ids() const;                 // ascending
  void Put(const kvapi::PhysicalDriveConfig& pd) {
    (*config_->mutable_pd_map_v3())[pd.pd_id()] = pd;
  }
  void Erase(int id) { config_->mutable_pd_map_v3()->erase(id); }

  // The drive a PD sits on (null, or -1, when it is missing).
  const Drive* DriveOf(const kvapi::PhysicalDriveConfig& pd) const;
  int DriveIndexOf(const kvapi::PhysicalDriveConfig& pd) const;
  // Its size in sectors (the restricted size when one is set).
  uint64_t Sectors(const kvapi::PhysicalDriveConfig& pd) const;
  // Its usable 4096-byte blocks (sim/common/rules.h).
  uint64_t UsableBlocks(const kvapi::PhysicalDriveConfig& pd) const;

  // A member that is gone (offline, failed or missing), or present but not yet rebuilt.
  bool Lost(const kvapi::PhysicalDriveConfig& pd) const;
  bool Stale(const kvapi::PhysicalDriveConfig& pd) const;
  kvapi::PhysicalDriveState State(const kvapi::PhysicalDriveConfig& pd) const;
  // The keys its events carry.
  Journal::Keys KeysOf(const kvapi::PhysicalDriveConfig& pd) const;
  // The PD leaves its DG (no member flags, no rebuild position).
  static void Release(kvapi::PhysicalDriveConfig* pd);
  // Records the drive's PCI slot ("dddd:bb:dd.f": domain, bus/device/function).
  static void SetBackupSlot(kvapi::PhysicalDriveConfig* pd, const Drive& drive);

  // Hot spares: the DGs a PD serves (-1 for all), the PDs serving a scope,
  // giving and taking the role.
  std::vector<int> HotspareScope(const std::string& guid) const;
  std::vector<std::string> Hotspares(int scope) const;
  void MakeHotspare(kvapi::PhysicalDriveConfig* pd, const std::vector<int>& scope);
  void RemoveHotspare(const std::string& guid);
  // A DG is gone: its dedicated spares that serve nothing else lose the role.
  void DropHotspareScope(int dg_id);

  // pd_id_map mirrors pd_map_v3 (ID to GUID) for readers of the older form.
  void SyncIdMap();

 private:
  const Inventory* inventory_;
  kvapi::KavroConfig* config_;
};

}  // namespace sim
