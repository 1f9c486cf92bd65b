// NVMe drives and physical drives.
#include <algorithm>
#include <cstdio>
#include <set>

#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_rules.h"
#include "sim/model_status.h"

namespace sim {

namespace {

// "dddd:bb:dd.f" into the domain and bus/device/function number.
void SlotOf(const std::string& address, uint32_t* domain, uint32_t* bdf) {
  // The outputs are zeroed first, so an address that does not parse leaves domain 0 and number 0
  // rather than stale values.
  unsigned d = 0, b = 0, dev = 0, f = 0;
  *domain = 0;
  *bdf = 0;
  // The fields are hexadecimal and all four must be read. The bus goes in the bits from 8 up, the
  // device in bits 3 to 7 and the function in bits 0 to 2: "0000:3b:02.1" gives 0x3b00 | 0x10 | 1
  // = 0x3b11.
  if (std::sscanf(address.c_str(), "%x:%x:%x.%x", &d, &b, &dev, &f) == 4) {
    *domain = d;
    *bdf = (b << 8) | (dev << 3) | f;
  }
}

std::string Hex32(uint32_t v) {
  // The text needs 11 bytes: the 0x prefix, eight digits and the closing null.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string Hex64(uint64_t v) {
  // Sixteen digits and the null need 17 bytes. There is no 0x prefix, unlike Hex32, and the cast
  // makes the argument match %llx on platforms where uint64_t is unsigned long.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// Builds the key set that the drive events start from; callers add their own keys, such as the
// device path, before passing it to Emit. A PD outside a group has a negative dg_id, and the dg_id
// key is then left out.
Model::Keys Model::PdKeys(const kvapi::PhysicalDriveConfig& pd) const {
  Keys k = {{"pd_id", std::to_string(pd.pd_id())}, {"guid", pd.guid()}};
  if (pd.dg_id() >= 0) k["dg_id"] = std::to_string(pd.dg_id());
  return k;
}

// A drive counts as used when some PD carries its NQN as guid; that match is the link between the
// inventory and the configuration.
grpc::Status Model::NVMeDriveList(kvapi::NVMeDriveListReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  for (const Drive& d : options_.inventory.drives) {
    *reply->add_nvme_drives() = ToNVMeDrive(d, PdIdByGuid(d.nqn) >= 0);
  }
  return grpc::Status::OK;
}

grpc::Status Model::NVMeDriveListPath(kvapi::NVMeDriveListPathReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  for (const Drive& d : options_.inventory.drives) {
    // Drives that already back a PD are skipped, so the paths returned are those still free for
    // PhysicalDriveCreate.
    if (PdIdByGuid(d.nqn) < 0) reply->add_nvme_paths(d.dev_path);
  }
  return grpc::Status::OK;
}

grpc::Status Model::SCSIDriveList(kvapi::SCSIDriveListReply*) {
  // The simulated host has NVMe drives only.
  return grpc::Status::OK;
}

// Errors in the shape of the request fail the whole call before the lock is taken. After that each
// device gets its own result and a failure moves on to the next device, so the call returns OK
// even when no PD was created.
grpc::Status Model::PhysicalDriveCreate(const kvapi::PhysicalDriveCreateRequest& req,
                                        kvapi::PhysicalDriveCreateReply* reply) {
  if (req.nvme_devs_size() == 0) return Invalid("No device given");
  // pd_ids is either empty or runs parallel to nvme_devs, since the loop reads both with the same
  // index.
  if (req.pd_ids_size() != 0 && req.pd_ids_size() != req.nvme_devs_size()) {
    return Invalid("pd_ids must hold one entry per device (" +
                   std::to_string(req.nvme_devs_size()) + " devices, " +
                   std::to_string(req.pd_ids_size()) + " IDs)");
  }
  // A restricted size of 0 means no restriction and so skips the minimum.
  if (req.restricted_size() != 0 && req.restricted_size() < kMinRestrictedSize) {
    return Invalid("Restricted size " + std::to_string(req.restricted_size()) +
                   " is below the minimum of " + std::to_string(kMinRestrictedSize) + " bytes");
  }
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&] {
    // The results are built from an empty list, whatever the reply held before.
    reply->clear_pds();
    for (int i = 0; i < req.nvme_devs_size(); ++i) {
      const std::string& name = req.nvme_devs(i);
      kvapi::PhysicalDriveCreateResult* r = reply->add_pds();
      r->set_reqname(name);
      // The ID stays -1 unless the PD is stored, so a failed result never shows an ID that was not
      // assigned.
      r->set_pd_id(-1);
      auto fail = [&](grpc::StatusCode code, const std::string& msg) {
        r->set_code(static_cast<int32_t>(code));
        r->set_error_message(msg);
      };
      std::optional<size_t> idx = FindDrive(options_.inventory.drives, name);
      if (!idx) {
        fail(grpc::StatusCode::NOT_FOUND, "Device " + name + " not found");
        continue;
      }
      const Drive& d = options_.inventory.drives[*idx];
      // Set before the remaining checks, so a failure further down still tells the caller which
      // drive was meant.
      r->set_guid(d.nqn);
      // PDs stored earlier in this loop count too: a device named twice succeeds the first time
      // and is reported as existing the second time.
      if (int existing = PdIdByGuid(d.nqn); existing >= 0) {
        fail(grpc::StatusCode::ALREADY_EXISTS,
             "Device " + name + " is already " + PdName(existing));
        continue;
      }
      // The size is taken without a restriction and turned from blocks into bytes, the unit of
      // restricted_size.
      uint64_t usable_raw = UsableBlocks(d.capacity, 0) * kBlock;
      if (req.restricted_size() > usable_raw) {
        fail(grpc::StatusCode::INVALID_ARGUMENT,
             "Restricted size " + std::to_string(req.restricted_size()) +
                 " is larger than the usable size " + std::to_string(usable_raw) + " of " + name);
        continue;
      }
      // A negative entry in pd_ids asks for an automatic ID, just as an empty list does, so
      // explicit and automatic IDs can be mixed in one request.
      int id = req.pd_ids_size() ? req.pd_ids(i) : -1;
      if (id >= 0) {
        if (id > kMaxPdId) {
          fail(
              grpc::StatusCode::INVALID_ARGUMENT,
              "PD ID " + std::to_string(id) + " out of range (0-" + std::to_string(kMaxPdId) + ")");
          continue;
        }
        if (Pd(id) != nullptr) {
          fail(grpc::StatusCode::ALREADY_EXISTS, PdName(id) + " is already in use");
          continue;
        }
      } else {
        // Takes the lowest free ID and stops as soon as one is found: with 0, 1 and 3 in use, the
        // new PD gets 2. The bound is inclusive, hence kMaxPdId + 1 possible IDs.
        for (int c = 0; c <= kMaxPdId && id < 0; ++c) {
          if (Pd(c) == nullptr) id = c;
        }
        if (id < 0) {
          fail(grpc::StatusCode::RESOURCE_EXHAUSTED,
               "No free PD ID: all " + std::to_string(kMaxPdId + 1) + " are in use");
          continue;
        }
      }
      kvapi::PhysicalDriveConfig pd;
      pd.set_pd_id(id);
      // -1 marks the PD as free, which the list filter, the delete check and the hot spare check
      // rely on.
      pd.set_dg_id(-1);
      pd.set_guid(d.nqn);
      uint32_t flags = 0;
      if (req.door_bell_forward()) flags |= kvapi::PDF_DBLFWD;
      if (req.no_metadata()) flags |= kvapi::PDF_NO_METADATA;
      pd.set_flags(flags);
      pd.set_pd_type(kvapi::PDT_NVME_PCI);
      pd.set_timeout_ms(8000);
      // The first division drops a partial block before the result is turned into sectors. If a
      // block were 4096 bytes and a sector 512, 1000000 bytes would become 244 blocks and then
      // 1952 sectors.
      pd.set_restricted_nr_sects(req.restricted_size() / kBlock * (kBlock / kSector));
      uint32_t domain = 0, bdf = 0;
      SlotOf(d.address, &domain, &bdf);
      pd.set_backup_slot_domain(domain);
      pd.set_backup_slot_bdf(bdf);
      // A requested uuid is used for a single device only, because several PDs would otherwise
      // share it; 0 asks for a new one.
      pd.set_uuid(req.uuid() != 0 && req.nvme_devs_size() == 1 ? req.uuid() : NewUuid());
      (*config_.mutable_pd_map_v3())[id] = pd;
      r->set_pd_id(id);
      r->set_code(0);
      Keys k = PdKeys(pd);
      k["device"] = d.dev_path;
      Emit(kEvPdCreated, kvapi::EVS_INFO, std::move(k));
    }
    return grpc::Status::OK;
  });
}

// Merges the stored configuration, the inventory drive and the group into one record for both list
// and describe. It reads shared state without locking, so callers hold mu_.
kvapi::PhysicalDriveAbstract Model::PdAbstract(const kvapi::PhysicalDriveConfig& pd) const {
  kvapi::PhysicalDriveAbstract a;
  // The drive may be absent from the inventory; slot and NUMA node are then reported as -1, and
  // model and path as empty.
  const Drive* d = DriveOf(pd);
  const kvapi::DriveGroupConfig* dg = nullptr;
  if (pd.dg_id() >= 0) {
    auto it = config_.dg_map().find(pd.dg_id());
    // If the group is not found, dg stays null and the fields that depend on it are left unset,
    // while dg_id is still reported.
    if (it != config_.dg_map().end()) dg = &it->second;
  }
  a.set_slot_id(d ? d->slot_id : -1);
  a.set_pd_id(static_cast<uint32_t>(pd.pd_id()));
  a.set_dg_id(pd.dg_id());
  a.set_guid(pd.guid());
  a.set_model(d ? d->model : "");
  a.set_sector_num(PdSectors(pd));
  kvapi::PhysicalDriveState state = PdState(pd);
  a.set_state(state);
  // Rebuild positions are filled in only during a rebuild; in other states they keep their default
  // of 0.
  if (state == kvapi::PDS_REBUILD && dg) {
    uint64_t end = MemberBlocks(*dg) * (kBlock / kSector);
    // The stored position is capped at the member size, so progress cannot be shown as past its
    // end.
    a.set_rebuild_cur_pos(std::min(pd.rebuild_pos(), end));
    a.set_rebuild_end_pos(end);
  }
  // This is the model's own value, not one of this PD, so every PD reports the same.
  a.set_rebuilding_dg_id(rebuilding_dg_);
  a.set_is_locating((pd.flags() & kvapi::PDF_LOCATING) != 0);
  if (dg) {
    a.set_dg_state(DgState(*dg));
    uint64_t cur = 0, end = 0;
    SyncPositions(*dg, &cur, &end);
    a.set_sync_cur_pos(cur);
    a.set_sync_end_pos(end);
  }
  a.set_devpath(d ? d->dev_path : "");
  a.set_numa_node(d ? d->numa_node : -1);
  a.set_uuid(pd.uuid());
  return a;
}

grpc::Status Model::PhysicalDriveList(const kvapi::PhysicalDriveListRequest& req,
                                      kvapi::PhysicalDriveListReply* reply) {
  // -1 is accepted as well as the real group IDs and means no group filter.
  if (req.dg_id() < -1 || req.dg_id() > kMaxDgId) {
    return Invalid("DG ID " + std::to_string(req.dg_id()) + " out of range (0-" +
                   std::to_string(kMaxDgId) + ")");
  }
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  for (int id : PdIds()) {
    const kvapi::PhysicalDriveConfig& pd = *Pd(id);
    bool take = true;
    // The filters have an order: all beats free, and free beats dg_id. With neither flag set, -1
    // takes every PD and 0 takes the members of group 0, since 0 is a real ID.
    if (!req.all()) {
      if (req.free()) {
        take = pd.dg_id() < 0;
      } else if (req.dg_id() >= 0) {
        take = pd.dg_id() == req.dg_id();
      }
    }
    if (take) *reply->add_physical_drives() = PdAbstract(pd);
  }
  return grpc::Status::OK;
}

grpc::Status Model::PhysicalDriveListID(kvapi::PhysicalDriveListIDReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  for (int id : PdIds()) reply->add_pd_ids(static_cast<uint32_t>(id));
  return grpc::Status::OK;
}

grpc::Status Model::PhysicalDriveDescribe(const kvapi::PhysicalDriveDescribeRequest& req,
                                          kvapi::PhysicalDriveDescribeReply* reply) {
  // The ID's form is checked before locking; whether the PD exists can only be settled under the
  // lock.
  if (auto s = CheckPdId(req.pd_id()); !s.ok()) return s;
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  const kvapi::PhysicalDriveConfig* pd = Pd(req.pd_id());
  if (pd == nullptr) return NotFound(PdName(req.pd_id()) + " does not exist");
  // Taking the common fields from PdAbstract keeps this answer in step with the list. The locating
  // mark is not copied here but goes out as an attribute further down.
  kvapi::PhysicalDriveAbstract a = PdAbstract(*pd);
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
  const Drive* d = DriveOf(*pd);
  // The index is used only when a drive was found, so its value for an absent drive never reaches
  // SmartLog.
  int index = DriveIndexOf(*pd);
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
    // Touching the field creates an empty message, so the log is present in the reply even without
    // a drive.
    info->mutable_smart_log();
  }
  // Cuts the four-character prefix off the enum name: PDT_NVME_PCI becomes NVME_PCI.
  attrs["pd_type"] = kvapi::PhysicalDriveType_Name(pd->pd_type()).substr(4);
  attrs["flags"] = Hex32(pd->flags());
  // Sizes are given in bytes, although one is counted in blocks and the other is stored in
  // sectors.
  attrs["usable_size"] = std::to_string(PdUsableBlocks(*pd) * kBlock);
  attrs["restricted_size"] = std::to_string(pd->restricted_nr_sects() * kSector);
  attrs["door_bell_forward"] = (pd->flags() & kvapi::PDF_DBLFWD) ? "on" : "off";
  attrs["locating"] = (pd->flags() & kvapi::PDF_LOCATING) ? "on" : "off";
  attrs["timeout_ms"] = std::to_string(pd->timeout_ms());
  attrs["uuid"] = Hex64(pd->uuid());
  std::vector<int> scope = HotspareScope(pd->guid());
  std::string hs = "none";
  if (!scope.empty()) {
    hs.clear();
    // A negative scope entry stands for the global spare; the others are group IDs.
    for (int s : scope) AppendItem(&hs, s < 0 ? std::string("global") : DgName(s));
  }
  attrs["hotspare"] = hs;
  if (pd->dg_id() >= 0) {
    if (const kvapi::DriveGroupConfig* dg = Dg(pd->dg_id())) {
      // The group maps position to guid, so finding this PD's position takes a scan over the
      // values.
      for (const auto& [pos, guid] : dg->physical_drives_map()) {
        if (guid == pd->guid()) attrs["member_position"] = std::to_string(pos);
      }
    }
  }
  return grpc::Status::OK;
}

// Handles each ID on its own and lists only the failures in the reply. The call returns OK even
// then, so a caller must look at failed_pds. An ID given twice is deleted once and then reported
// as not found.
grpc::Status Model::PhysicalDriveDelete(const kvapi::PhysicalDriveDeleteRequest& req,
                                        kvapi::PhysicalDriveDeleteReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&] {
    reply->clear_failed_pds();
    for (uint32_t id : req.pd_ids()) {
      auto fail = [&](grpc::StatusCode code, const std::string& msg) {
        kvapi::FailedIDStatus* f = reply->add_failed_pds();
        f->set_id(id);
        f->set_code(static_cast<uint32_t>(code));
        f->set_error_message(msg);
      };
      // The comparison is made unsigned and before the casts below, so a huge ID cannot turn into
      // a negative int and slip past the limit.
      if (id > static_cast<uint32_t>(kMaxPdId)) {
        fail(grpc::StatusCode::INVALID_ARGUMENT,
             "PD ID " + std::to_string(id) + " out of range (0-" + std::to_string(kMaxPdId) + ")");
        continue;
      }
      kvapi::PhysicalDriveConfig* pd = Pd(static_cast<int>(id));
      if (pd == nullptr) {
        fail(grpc::StatusCode::NOT_FOUND, PdName(static_cast<int>(id)) + " does not exist");
        continue;
      }
      if (pd->dg_id() >= 0) {
        fail(grpc::StatusCode::FAILED_PRECONDITION,
             PdName(static_cast<int>(id)) + " is a member of " + DgName(pd->dg_id()) +
                 "; delete the drive group or replace the PD first");
        continue;
      }
      // The keys are copied and the spare entry removed while pd is still valid; the erase
      // destroys the entry it points to, and the event is sent after that.
      Keys k = PdKeys(*pd);
      RemoveHotspare(pd->guid());
      config_.mutable_pd_map_v3()->erase(static_cast<int>(id));
      Emit(kEvPdDeleted, kvapi::EVS_INFO, std::move(k));
    }
    return grpc::Status::OK;
  });
}

// Swaps the device under a group member while the PD keeps its ID and its position. All checks
// come before the first change, so a refused request leaves the configuration as it was.
grpc::Status Model::PhysicalDriveReplace(const kvapi::PhysicalDriveReplaceRequest& req) {
  if (auto s = CheckPdId(req.old_pd()); !s.ok()) return s;
  const std::string& name = req.new_dev_id();
  if (name.empty()) return Invalid("No replacement device given");
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    kvapi::PhysicalDriveConfig* old = Pd(req.old_pd());
    if (old == nullptr) return NotFound(PdName(req.old_pd()) + " does not exist");
    if (old->dg_id() < 0) {
      return Precondition(PdName(req.old_pd()) +
                          " is not a member of a drive group; there is nothing to replace");
    }
    kvapi::DriveGroupConfig* dg = Dg(old->dg_id());
    if (dg == nullptr) return Precondition(DgName(old->dg_id()) + " does not exist");
    if (dg->mode() == kvapi::DGM_RAID0) {
      return Precondition(DgName(dg->dg_id()) +
                          " is RAID0: it has no redundancy to rebuild a new PD from");
    }
    // The DG must still serve its data with the old member gone.
    std::vector<int> members = Members(*dg);
    // unavailable runs parallel to members, with the old PD counted as gone even if it is healthy.
    // Replacing the third of four sound members gives false, false, true, false.
    std::vector<bool> unavailable;
    int position = -1;
    std::vector<int> positions;
    for (const auto& [pos, guid] : dg->physical_drives_map()) positions.push_back(pos);
    // A protobuf map has no defined iteration order. Sorting lets positions[i] belong to
    // members[i], which relies on Members returning the group in ascending position.
    std::sort(positions.begin(), positions.end());
    for (size_t i = 0; i < members.size(); ++i) {
      const kvapi::PhysicalDriveConfig* m = Pd(members[i]);
      bool gone = members[i] == req.old_pd() || m == nullptr || MemberLost(*m) || MemberStale(*m);
      if (members[i] == req.old_pd()) position = positions[i];
      unavailable.push_back(gone);
    }
    if (!ServesData(dg->mode(), unavailable)) {
      return Precondition(DgName(dg->dg_id()) + " is " +
                          kvapi::DriveGroupState_Name(DgState(*dg)).substr(4) + ": without " +
                          PdName(req.old_pd()) + " it has not enough members to rebuild from");
    }
    std::optional<size_t> idx = FindDrive(options_.inventory.drives, name);
    if (!idx) return NotFound("Device " + name + " not found");
    const Drive& d = options_.inventory.drives[*idx];
    if (d.nqn == old->guid()) return Invalid(PdName(req.old_pd()) + " already uses " + name);
    // A device that is already a PD may still be used, provided that PD is free and has not
    // failed.
    if (int other = PdIdByGuid(d.nqn); other >= 0) {
      const kvapi::PhysicalDriveConfig& o = *Pd(other);
      if (o.dg_id() >= 0) {
        return Precondition("Device " + name + " is " + PdName(other) + ", a member of " +
                            DgName(o.dg_id()));
      }
      if (o.flags() & kvapi::PDF_ERROR) {
        return Precondition("Device " + name + " is " + PdName(other) + ", which has failed");
      }
    }
    uint64_t need = MemberBlocks(*dg);
    // The old PD's size restriction stays in its entry, so the new device is measured with it: a
    // large device can still be too small here.
    uint64_t have = UsableBlocks(d.capacity, old->restricted_nr_sects() * kSector);
    if (have < need) {
      return Precondition("Device " + name + " is too small: " + SizeText(have * kBlock) +
                          " usable, " + DgName(dg->dg_id()) + " needs " + SizeText(need * kBlock) +
                          " per member");
    }
    // Apply: a free PD on the new device is absorbed into the old PD's entry.
    if (int other = PdIdByGuid(d.nqn); other >= 0) {
      // The device is about to become a member, so it must not stay on offer as a spare.
      RemoveHotspare(d.nqn);
      config_.mutable_pd_map_v3()->erase(other);
      // The entry is looked up again after the erase, so the code does not lean on a pointer taken
      // before the map changed.
      old = Pd(req.old_pd());
    }
    // Saved before set_guid overwrites it; the event reports both the old and the new guid.
    std::string old_guid = old->guid();
    old->set_guid(d.nqn);
    // Marks such as failed, offline or locating described the old device and are dropped;
    // door-bell forwarding is a setting of the PD and is carried over.
    old->set_flags(kvapi::PDF_USED | (old->flags() & kvapi::PDF_DBLFWD));
    old->set_rebuild_pos(0);
    old->set_uuid(NewUuid());
    uint32_t domain = 0, bdf = 0;
    SlotOf(d.address, &domain, &bdf);
    old->set_backup_slot_domain(domain);
    old->set_backup_slot_bdf(bdf);
    (*dg->mutable_physical_drives_map())[position] = d.nqn;
    Keys k = PdKeys(*old);
    k["old_guid"] = old_guid;
    Emit(kEvPdReplaced, kvapi::EVS_INFO, std::move(k));
    // Comes last, when both the PD and the group's position map name the new device.
    StartRebuildOfMember(old);
    return grpc::Status::OK;
  });
}

// Checks the attribute name before locking and leaves the value to the branch that handles it.
// Since just three names get through, whatever is neither marker nor hotspare below must be
// locating.
grpc::Status Model::PhysicalDriveEdit(const kvapi::PhysicalDriveEditRequest& req) {
  if (auto s = CheckPdId(req.pd_id()); !s.ok()) return s;
  if (req.attr() != "marker" && req.attr() != "hotspare" && req.attr() != "locating") {
    return Invalid("Unknown attribute: " + req.attr() + " (Expects: marker, hotspare, locating)");
  }
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    kvapi::PhysicalDriveConfig* pd = Pd(req.pd_id());
    if (pd == nullptr) return NotFound(PdName(req.pd_id()) + " does not exist");
    if (req.attr() == "marker") return EditMarker(pd, req.val());
    if (req.attr() == "hotspare") return EditHotspare(pd, req.val());
    if (req.val() != "start" && req.val() != "stop") {
      return Invalid("Invalid locating value: " + req.val() + " (Expects: start, stop)");
    }
    bool on = req.val() == "start";
    // Asking for the state the PD is already in succeeds without a change and without an event.
    if (((pd->flags() & kvapi::PDF_LOCATING) != 0) == on) return grpc::Status::OK;
    pd->set_flags(on ? pd->flags() | kvapi::PDF_LOCATING
                     : pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_LOCATING));
    Emit(on ? kEvPdLocateStart : kEvPdLocateStop, kvapi::EVS_INFO, PdKeys(*pd));
    return grpc::Status::OK;
  });
}

// Works on two independent flags: offline and online switch PDF_DISABLED and need a drive group,
// while bad and good switch PDF_ERROR and also work on a free PD. It runs inside the Mutate call
// of PhysicalDriveEdit, with mu_ held. Repeating a marker that already applies returns OK and
// emits nothing.
grpc::Status Model::EditMarker(kvapi::PhysicalDriveConfig* pd, const std::string& val) {
  const int id = pd->pd_id();
  kvapi::DriveGroupConfig* dg = pd->dg_id() >= 0 ? Dg(pd->dg_id()) : nullptr;
  // RAID0 has nothing to rebuild from, so its members get neither the dirty mark nor a rebuild.
  bool redundant = dg != nullptr && dg->mode() != kvapi::DGM_RAID0;
  auto set = [&](uint32_t bits) { pd->set_flags(pd->flags() | bits); };
  auto clear = [&](uint32_t bits) { pd->set_flags(pd->flags() & ~bits); };
  auto not_member = [&] { return Precondition(PdName(id) + " is not a member of a drive group"); };
  if (val == "offline") {
    if (dg == nullptr) return not_member();
    if (pd->flags() & kvapi::PDF_ERROR) return Precondition(PdName(id) + " has failed");
    if (pd->flags() & kvapi::PDF_DISABLED) return grpc::Status::OK;
    set(kvapi::PDF_DISABLED);
    // Progress of an unfinished rebuild is discarded, as the member now drops out.
    pd->set_rebuild_pos(0);
    if (redundant) dg->set_flags(dg->flags() | kvapi::DGF_DIRTY);
    Emit(kEvPdOffline, kvapi::EVS_WARN, PdKeys(*pd));
  } else if (val == "online") {
    if (dg == nullptr) return not_member();
    if (DriveOf(*pd) == nullptr) return Precondition(PdName(id) + " is missing");
    // Online does not lift a failure; the good marker has to clear PDF_ERROR first.
    if (pd->flags() & kvapi::PDF_ERROR) {
      return Precondition(PdName(id) + " has failed; mark it good first, or replace it");
    }
    if (!(pd->flags() & kvapi::PDF_DISABLED)) return grpc::Status::OK;
    clear(kvapi::PDF_DISABLED);
    Emit(kEvPdOnline, kvapi::EVS_INFO, PdKeys(*pd));
    // Clearing the flag is not enough in a redundant group: the member sat out and is rebuilt.
    if (redundant) StartRebuildOfMember(pd);
  } else if (val == "bad") {
    if (pd->flags() & kvapi::PDF_ERROR) return grpc::Status::OK;
    // A failed drive must not be called on as a spare, so that role is withdrawn first, with its
    // own event ahead of the failure event.
    if (pd->flags() & kvapi::PDF_HOTSPARE) {
      RemoveHotspare(pd->guid());
      Emit(kEvPdHotspareCleared, kvapi::EVS_INFO, PdKeys(*pd));
    }
    set(kvapi::PDF_ERROR);
    pd->set_rebuild_pos(0);
    if (redundant) dg->set_flags(dg->flags() | kvapi::DGF_DIRTY);
    Emit(kEvPdFailed, kvapi::EVS_ERROR, PdKeys(*pd), 2);
  } else if (val == "good") {
    if (!(pd->flags() & kvapi::PDF_ERROR)) return grpc::Status::OK;
    clear(kvapi::PDF_ERROR);
    Emit(kEvPdGood, kvapi::EVS_INFO, PdKeys(*pd));
    if (redundant) StartRebuildOfMember(pd);
  } else {
    return Invalid("Invalid marker value: " + val + " (Expects: offline, online, bad, good)");
  }
  return grpc::Status::OK;
}

// Parses the value into a scope, checks the PD and each group named, and only then replaces the
// old assignment. A rejected value therefore leaves the previous spare setting in force.
grpc::Status Model::EditHotspare(kvapi::PhysicalDriveConfig* pd, const std::string& val) {
  const int id = pd->pd_id();
  if (val == "none") {
    // Either trace, the flag or an entry in the scope lists, is enough to make the clearing
    // worthwhile; with neither, nothing is emitted.
    if (!(pd->flags() & kvapi::PDF_HOTSPARE) && HotspareScope(pd->guid()).empty()) {
      return grpc::Status::OK;
    }
    RemoveHotspare(pd->guid());
    Emit(kEvPdHotspareCleared, kvapi::EVS_INFO, PdKeys(*pd));
    return grpc::Status::OK;
  }
  std::vector<int> scope;
  if (val == "global") {
    // -1 is the key for the global list in the hotspares map, beside the real group IDs.
    scope.push_back(-1);
  } else {
    std::set<int> seen;
    size_t start = 0;
    // The bound includes val.size() so that an empty last part is seen and refused: "3," yields
    // "3" and then "", and an empty value fails in the same way.
    while (start <= val.size()) {
      size_t comma = val.find(',', start);
      std::string part =
          val.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Digits only and at most three of them, so stoi below can neither throw nor overflow.
      bool digits = !part.empty() && part.size() <= 3 &&
                    part.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) {
        return Invalid("Invalid hotspare value: " + val +
                       " (Expects: none, global or drive-group IDs separated by commas)");
      }
      int dg_id = std::stoi(part);
      if (dg_id > kMaxDgId) {
        return Invalid("DG ID " + part + " out of range (0-" + std::to_string(kMaxDgId) + ")");
      }
      // Duplicates are dropped and the order kept: "1,2,1" gives the scope 1, 2, so the guid is
      // not added to a group's list twice.
      if (seen.insert(dg_id).second) scope.push_back(dg_id);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (pd->dg_id() >= 0) {
    return Precondition(PdName(id) + " is a member of " + DgName(pd->dg_id()) +
                        " and cannot be a hot spare");
  }
  if (DriveOf(*pd) == nullptr || (pd->flags() & kvapi::PDF_ERROR)) {
    return Precondition(PdName(id) + " is " +
                        kvapi::PhysicalDriveState_Name(PdState(*pd)).substr(4) +
                        " and cannot be a hot spare");
  }
  for (int dg_id : scope) {
    // The global entry names no group, so the checks on existence, RAID level and size have
    // nothing to apply to.
    if (dg_id < 0) continue;
    const kvapi::DriveGroupConfig* dg = Dg(dg_id);
    if (dg == nullptr) return NotFound(DgName(dg_id) + " does not exist");
    if (dg->mode() == kvapi::DGM_RAID0) {
      return Precondition(DgName(dg_id) + " is RAID0: a hot spare cannot rebuild it");
    }
    if (PdUsableBlocks(*pd) < MemberBlocks(*dg)) {
      return Precondition(PdName(id) + " is too small for " + DgName(dg_id) + ": " +
                          SizeText(PdUsableBlocks(*pd) * kBlock) + " usable, members have " +
                          SizeText(MemberBlocks(*dg) * kBlock));
    }
  }
  // The new scope replaces the old one and does not add to it: a spare for groups 0 and 1 that is
  // set to "2" serves group 2 alone.
  RemoveHotspare(pd->guid());
  std::string text;
  for (int dg_id : scope) {
    (*config_.mutable_hotspares())[dg_id].add_pd_guids(pd->guid());
    AppendItem(&text, dg_id < 0 ? std::string("all drive groups") : DgName(dg_id));
  }
  // Set after RemoveHotspare, so the flag agrees with the list entries just added.
  pd->set_flags(pd->flags() | kvapi::PDF_HOTSPARE);
  Keys k = PdKeys(*pd);
  k["scope"] = text;
  Emit(kEvPdHotspareSet, kvapi::EVS_INFO, std::move(k));
  return grpc::Status::OK;
}

}  // namespace sim
