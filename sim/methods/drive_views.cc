// Physical drives: lists and descriptions.
#include <algorithm>
#include <cstdio>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/methods/drive_methods.h"

namespace sim {

namespace {

// Always ten characters, 0x and eight zero-padded digits: 18 gives 0x00000012. With the terminator
// that fits the buffer.
std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Sixteen zero-padded digits without a 0x prefix, the form in which the UUID attribute is shown.
// The cast matches the argument to %llx on platforms where uint64_t is another type.
std::string Hex64(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// Builds the row shared by List and Describe, so both report the same values. It takes no gate
// itself and must be called from inside a Read, because it follows pointers into the drives and
// groups parts.
kvapi::PhysicalDriveAbstract DriveMethods::Abstract(const kvapi::PhysicalDriveConfig& pd) const {
  kvapi::PhysicalDriveAbstract a;
  // Null when the PD's device is gone. The PD still gets a row, with -1 for slot and NUMA node and
  // empty texts for model and path.
  const Drive* d = drives_->DriveOf(pd);
  const kvapi::DriveGroupConfig* dg = pd.dg_id() >= 0 ? groups_->Dg(pd.dg_id()) : nullptr;
  a.set_slot_id(d ? d->slot_id : -1);
  a.set_pd_id(static_cast<uint32_t>(pd.pd_id()));
  a.set_dg_id(pd.dg_id());
  a.set_guid(pd.guid());
  a.set_model(d ? d->model : "");
  a.set_sector_num(drives_->Sectors(pd));
  kvapi::PhysicalDriveState state = drives_->State(pd);
  a.set_state(state);
  // Positions are in sectors, so the member's block count is converted first. The stored position
  // is capped at the end, so progress cannot pass 100%: with an end of 800, a stored 900 is shown
  // as 800. Outside a rebuild both fields keep their defaults.
  if (state == kvapi::PDS_REBUILD && dg) {
    uint64_t end = groups_->MemberBlocks(*dg) * (kBlock / kSector);
    a.set_rebuild_cur_pos(std::min(pd.rebuild_pos(), end));
    a.set_rebuild_end_pos(end);
  }
  a.set_rebuilding_dg_id(groups_->Rebuilding());
  a.set_is_locating((pd.flags() & kvapi::PDF_LOCATING) != 0);
  // For a PD in no group the group state and sync positions are left at their defaults, so readers
  // should look at dg_id before using them.
  if (dg) {
    a.set_dg_state(groups_->State(*dg));
    uint64_t cur = 0, end = 0;
    groups_->SyncPositions(*dg, &cur, &end);
    a.set_sync_cur_pos(cur);
    a.set_sync_end_pos(end);
  }
  a.set_devpath(d ? d->dev_path : "");
  a.set_numa_node(d ? d->numa_node : -1);
  a.set_uuid(pd.uuid());
  return a;
}

grpc::Status DriveMethods::List(const kvapi::PhysicalDriveListRequest& req,
                                kvapi::PhysicalDriveListReply* reply) {
  // The value -1 is let through and means no group filter. This check comes before the filters are
  // looked at, so a bad dg_id is refused even when all is set.
  if (req.dg_id() < -1 || req.dg_id() > kMaxDgId) {
    return Invalid("DG ID " + std::to_string(req.dg_id()) + " out of range (0-" +
                   std::to_string(kMaxDgId) + ")");
  }
  return gate_->Read([&]() -> grpc::Status {
    for (int id : drives_->Ids()) {
      const kvapi::PhysicalDriveConfig& pd = *drives_->Pd(id);
      // The filters have a fixed precedence: all beats free, and free beats dg_id. With free set
      // and dg_id 2, the free PDs are returned and the 2 is ignored. A dg_id of 0 is a real filter
      // for group 0, not an unset one.
      bool take = true;
      if (!req.all()) {
        if (req.free()) {
          take = pd.dg_id() < 0;
        } else if (req.dg_id() >= 0) {
          take = pd.dg_id() == req.dg_id();
        }
      }
      if (take) *reply->add_physical_drives() = Abstract(pd);
    }
    return grpc::Status::OK;
  });
}

grpc::Status DriveMethods::ListIds(const kvapi::PhysicalDriveListIDRequest&,
                                   kvapi::PhysicalDriveListIDReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    for (int id : drives_->Ids()) reply->add_pd_ids(static_cast<uint32_t>(id));
    return grpc::Status::OK;
  });
}

// Copies the fields of Abstract one by one into the info message, then adds text attributes that
// the list does not carry. A field newly added to the abstract must also be copied here to show
// up.
grpc::Status DriveMethods::Describe(const kvapi::PhysicalDriveDescribeRequest& req,
                                    kvapi::PhysicalDriveDescribeReply* reply) {
  if (auto s = CheckPdId(req.pd_id()); !s.ok()) return s;
  return gate_->Read([&]() -> grpc::Status {
    const kvapi::PhysicalDriveConfig* pd = drives_->Pd(req.pd_id());
    if (pd == nullptr) return NotFound(PdName(req.pd_id()) + " does not exist");
    kvapi::PhysicalDriveAbstract a = Abstract(*pd);
    kvapi::PhysicalDriveInfo* info = reply->mutable_physical_drive();
    info->set_slot_id(a.slot_id());
    info->set_pd_id(pd->pd_id());
    info->set_dg_id(a.dg_id());
    info->set_guid(a.guid());
    info->set_model(a.model());
    info->set_sector_num(a.sector_num());
    info->set_state(a.state());
    info->set_rebuild_cur_pos(a.rebuild_cur_pos());
    info->set_rebuilding_dg_id(a.rebuilding_dg_id());
    info->set_dg_state(a.dg_state());
    info->set_sync_cur_pos(a.sync_cur_pos());
    info->set_sync_end_pos(a.sync_end_pos());
    info->set_devpath(a.devpath());
    info->set_rebuild_end_pos(a.rebuild_end_pos());
    info->set_uuid(a.uuid());
    info->set_numa_node(a.numa_node());

    auto& attrs = *info->mutable_attrs();
    const Drive* d = drives_->DriveOf(*pd);
    // Used only in the branch where the device exists, since a negative index would turn into a
    // huge number in the cast to size_t.
    int index = drives_->DriveIndexOf(*pd);
    if (d) {
      attrs["vendor"] = d->vendor;
      attrs["serial"] = d->serial;
      attrs["firmware"] = d->fw_rev;
      attrs["nsid"] = std::to_string(d->nsid);
      attrs["pci_address"] = d->address;
      attrs["device_capacity"] = std::to_string(d->capacity);
      attrs["namespace_uuid"] = d->uuid;
      *info->mutable_smart_log() =
          SmartLog(*d, static_cast<size_t>(index), (pd->flags() & kvapi::PDF_ERROR) != 0);
    } else {
      // Touching the mutable field makes the message present but empty, so clients find a SMART
      // log even when the device is missing.
      info->mutable_smart_log();
    }
    // Drops the four-character PDT_ prefix: PDT_NVME_PCI is shown as NVME_PCI.
    attrs["pd_type"] = kvapi::PhysicalDriveType_Name(pd->pd_type()).substr(4);
    attrs["flags"] = Hex32(pd->flags());
    attrs["usable_size"] = std::to_string(drives_->UsableBlocks(*pd) * kBlock);
    attrs["restricted_size"] = std::to_string(pd->restricted_nr_sects() * kSector);
    attrs["door_bell_forward"] = (pd->flags() & kvapi::PDF_DBLFWD) ? "on" : "off";
    attrs["locating"] = (pd->flags() & kvapi::PDF_LOCATING) ? "on" : "off";
    attrs["timeout_ms"] = std::to_string(pd->timeout_ms());
    attrs["uuid"] = Hex64(pd->uuid());
    std::vector<int> scope = drives_->HotspareScope(pd->guid());
    std::string hs = "none";
    // The default text is cleared before items are appended, or the list would begin with none. A
    // negative scope entry stands for a global spare; the others are group IDs.
    if (!scope.empty()) {
      hs.clear();
      for (int s : scope) AppendItem(&hs, s < 0 ? std::string("global") : DgName(s));
    }
    attrs["hotspare"] = hs;
    if (pd->dg_id() >= 0) {
      if (const kvapi::DriveGroupConfig* dg = groups_->Dg(pd->dg_id())) {
        // The group maps position to GUID, so finding this PD's position means searching the map
        // by value.
        for (const auto& [pos, guid] : dg->physical_drives_map()) {
          if (guid == pd->guid()) attrs["member_position"] = std::to_string(pos);
        }
      }
    }
    return grpc::Status::OK;
  });
}

}  // namespace sim
