// Physical drives: the NVMe devices, creating and deleting PDs.
#include "sim/methods/drive_methods.h"

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

grpc::Status DriveMethods::NVMeList(const kvapi::NVMeDriveListRequest&,
                                    kvapi::NVMeDriveListReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    for (const Drive& d : drives_->drives()) {
      *reply->add_nvme_drives() = ToNVMeDrive(d, drives_->IdByGuid(d.nqn) >= 0);
    }
    return grpc::Status::OK;
  });
}

// Lists only devices that no PD uses yet, the ones Create can accept.
grpc::Status DriveMethods::NVMePaths(const kvapi::NVMeDriveListPathRequest&,
                                     kvapi::NVMeDriveListPathReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    for (const Drive& d : drives_->drives()) {
      if (drives_->IdByGuid(d.nqn) < 0) reply->add_nvme_paths(d.dev_path);
    }
    return grpc::Status::OK;
  });
}

grpc::Status DriveMethods::ScsiList(const kvapi::SCSIDriveListRequest&,
                                    kvapi::SCSIDriveListReply*) {
  // The simulated host has NVMe drives only.
  return grpc::Status::OK;
}

// Mistakes in the request as a whole are refused before the gate is entered. After that each
// device gets its own result and the call returns OK even if some were refused, so callers must
// read the code of each result. Devices are taken in order and see the PDs added before them: a
// device named twice is created once and then reported as existing.
grpc::Status DriveMethods::Create(const kvapi::PhysicalDriveCreateRequest& req,
                                  kvapi::PhysicalDriveCreateReply* reply) {
  if (req.nvme_devs_size() == 0) return Invalid("No device given");
  if (req.pd_ids_size() != 0 && req.pd_ids_size() != req.nvme_devs_size()) {
    return Invalid("pd_ids must hold one entry per device (" +
                   std::to_string(req.nvme_devs_size()) + " devices, " +
                   std::to_string(req.pd_ids_size()) + " IDs)");
  }
  // 0 means no restriction, so the minimum applies only to a size that was given.
  if (req.restricted_size() != 0 && req.restricted_size() < kMinRestrictedSize) {
    return Invalid("Restricted size " + std::to_string(req.restricted_size()) +
                   " is below the minimum of " + std::to_string(kMinRestrictedSize) + " bytes");
  }
  return gate_->Change([&] {
    reply->clear_pds();
    for (int i = 0; i < req.nvme_devs_size(); ++i) {
      const std::string& name = req.nvme_devs(i);
      kvapi::PhysicalDriveCreateResult* r = reply->add_pds();
      r->set_reqname(name);
      r->set_pd_id(-1);
      std::optional<size_t> idx = FindDrive(drives_->drives(), name);
      grpc::Status s = idx ? grpc::Status::OK : NotFound("Device " + name + " not found");
      // A negative ID, whether by default or from the request, asks AllocatePdId to choose one.
      int id = req.pd_ids_size() ? req.pd_ids(i) : -1;
      if (idx) {
        const Drive& d = drives_->drives()[*idx];
        r->set_guid(d.nqn);
        // The order matters: AddPd checks nothing itself, so it runs only after the device and the
        // ID have both been accepted.
        s = CheckNewPd(req, d, name);
        if (s.ok()) s = AllocatePdId(&id);
        if (s.ok()) AddPd(req, d, id);
      }
      // One result per device: a refusal fails that device only.
      r->set_code(static_cast<int32_t>(s.error_code()));
      if (s.ok()) {
        r->set_pd_id(id);
      } else {
        r->set_error_message(s.error_message());
      }
    }
    return grpc::Status::OK;
  });
}

grpc::Status DriveMethods::CheckNewPd(const kvapi::PhysicalDriveCreateRequest& req, const Drive& d,
                                      const std::string& name) const {
  if (int existing = drives_->IdByGuid(d.nqn); existing >= 0) {
    return Exists("Device " + name + " is already " + PdName(existing));
  }
  // The largest size allowed is the device's usable space with no restriction, in whole blocks. A
  // restricted size equal to it is accepted.
  uint64_t usable_raw = UsableBlocks(d.capacity, 0) * kBlock;
  if (req.restricted_size() > usable_raw) {
    return Invalid("Restricted size " + std::to_string(req.restricted_size()) +
                   " is larger than the usable size " + std::to_string(usable_raw) + " of " + name);
  }
  return grpc::Status::OK;
}

// On entry a value of 0 or more is a requested ID, which is only checked; a negative one is
// replaced by the lowest free ID. With PDs 0, 1 and 3 present it becomes 2, so IDs of deleted PDs
// are used again.
grpc::Status DriveMethods::AllocatePdId(int* id) const {
  if (*id >= 0) {
    if (*id > kMaxPdId) {
      return Invalid("PD ID " + std::to_string(*id) + " out of range (0-" +
                     std::to_string(kMaxPdId) + ")");
    }
    if (drives_->Pd(*id) != nullptr) return Exists(PdName(*id) + " is already in use");
    return grpc::Status::OK;
  }
  // The test on *id ends the search at the first free ID; if it is still negative afterwards, the
  // whole range is taken.
  for (int c = 0; c <= kMaxPdId && *id < 0; ++c) {
    if (drives_->Pd(c) == nullptr) *id = c;
  }
  if (*id < 0) {
    return Exhausted("No free PD ID: all " + std::to_string(kMaxPdId + 1) + " are in use");
  }
  return grpc::Status::OK;
}

void DriveMethods::AddPd(const kvapi::PhysicalDriveCreateRequest& req, const Drive& d, int id) {
  kvapi::PhysicalDriveConfig pd;
  pd.set_pd_id(id);
  // -1 marks a free PD, the state that Delete and EditHotspare require.
  pd.set_dg_id(-1);
  pd.set_guid(d.nqn);
  uint32_t flags = 0;
  if (req.door_bell_forward()) flags |= kvapi::PDF_DBLFWD;
  if (req.no_metadata()) flags |= kvapi::PDF_NO_METADATA;
  pd.set_flags(flags);
  pd.set_pd_type(kvapi::PDT_NVME_PCI);
  pd.set_timeout_ms(8000);
  // Dividing first rounds down to whole blocks before converting to sectors. With 4096-byte
  // blocks, 10000 bytes become 2 blocks, so 8192 bytes' worth of sectors is stored.
  pd.set_restricted_nr_sects(req.restricted_size() / kBlock * (kBlock / kSector));
  Drives::SetBackupSlot(&pd, d);
  // A requested UUID is used only for a single device, since several PDs would otherwise share it.
  // 0 means none was requested.
  pd.set_uuid(req.uuid() != 0 && req.nvme_devs_size() == 1 ? req.uuid() : random_->Uuid());
  drives_->Put(pd);
  Journal::Keys k = drives_->KeysOf(pd);
  k["device"] = d.dev_path;
  journal_->Emit(kEvPdCreated, kvapi::EVS_INFO, std::move(k));
}

// Each ID is handled separately, and the call itself returns OK even when some are refused, so
// callers have to look at failed_pds.
grpc::Status DriveMethods::Delete(const kvapi::PhysicalDriveDeleteRequest& req,
                                  kvapi::PhysicalDriveDeleteReply* reply) {
  return gate_->Change([&] {
    EachId(req.pd_ids(), reply->mutable_failed_pds(), [&](uint32_t uid) {
      if (auto s = CheckPdId(uid); !s.ok()) return s;
      const int id = static_cast<int>(uid);
      kvapi::PhysicalDriveConfig* pd = drives_->Pd(id);
      if (pd == nullptr) return NotFound(PdName(id) + " does not exist");
      if (pd->dg_id() >= 0) {
        return Precondition(PdName(id) + " is a member of " + DgName(pd->dg_id()) +
                            "; delete the drive group or replace the PD first");
      }
      // The keys are collected while the record still exists; pd must not be used after Erase.
      Journal::Keys k = drives_->KeysOf(*pd);
      // Needs the GUID from the record, so it comes before Erase. Otherwise the hot-spare role
      // could outlive its PD.
      drives_->RemoveHotspare(pd->guid());
      drives_->Erase(id);
      journal_->Emit(kEvPdDeleted, kvapi::EVS_INFO, std::move(k));
      return grpc::Status::OK;
    });
    return grpc::Status::OK;
  });
}

}  // namespace sim
