// Virtual drives: creating (first fit in the free extents), editing and deleting them.
#include "sim/methods/virtual_drive_methods.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

// Places virtual drives in a drive group's block range, edits their labels and removes them. Free
// space is worked out afresh from the offsets and sizes in the group's VD map, so adding an entry
// takes its extent and erasing one gives it back. Create checks the request and the group, picks a
// VD ID and an extent, then lets AddVd write the record. Delete withdraws a VD from its ports
// before erasing it. Lookups and changes share one call to the gate's Change, and each change is
// reported to the journal.
struct Extent {
  uint64_t offset;
  uint64_t blocks;
};

// The free extents of a DG, in offset order.
std::vector<Extent> FreeExtents(const kvapi::DriveGroupConfig& dg) {
  std::vector<Extent> used;
  for (const auto& [id, vd] : dg.virtual_drives_map())
    used.push_back({vd.block_offset(), vd.block_num()});
  // A protobuf map has no defined iteration order, and the sweep below works only on extents
  // sorted by offset.
  std::sort(used.begin(), used.end(),
            [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  std::vector<Extent> free;
  // at is the end of the space known to be used so far. In a group of 100 blocks with VDs at 0 (20
  // blocks) and 50 (10 blocks), the sweep yields free extents of 30 blocks at 20 and 40 blocks at
  // 60.
  uint64_t at = 0;
  for (const Extent& u : used) {
    if (u.offset > at) free.push_back({at, u.offset - at});
    // Taking the maximum keeps at from moving back if one extent lies inside another.
    at = std::max(at, u.offset + u.blocks);
  }
  // The tail after the last VD. For a group without VDs this is the whole group.
  if (dg.block_num() > at) free.push_back({at, dg.block_num() - at});
  return free;
}

// Where a new VD of the requested size goes: the largest free extent for
// all_size, else the first that holds it.
grpc::Status ChooseExtent(const kvapi::VirtualDriveCreateRequest& req,
                          const kvapi::DriveGroupConfig& dg, Extent* chosen) {
  std::vector<Extent> free = FreeExtents(dg);
  if (req.all_size()) {
    // The caller must pass chosen with zero blocks, as it is the starting point of the comparison.
    // Between extents of equal size the one with the lower offset wins.
    for (const Extent& e : free) {
      if (e.blocks > chosen->blocks) *chosen = e;
    }
    if (chosen->blocks == 0) return Precondition(DgName(dg.dg_id()) + " has no free space");
    return grpc::Status::OK;
  }
  // Rounds up to whole blocks: a request of one byte more than two blocks takes three.
  uint64_t blocks = (req.size() + kBlock - 1) / kBlock;
  for (const Extent& e : free) {
    // The VD takes the front of the extent and the remainder stays free. With 30 blocks free at 20
    // and 40 at 60, a request for 35 blocks goes to offset 60.
    if (e.blocks >= blocks) {
      *chosen = {e.offset, blocks};
      return grpc::Status::OK;
    }
  }
  // Nothing fitted, so the totals tell a full group from a fragmented one. With free extents of 30
  // and 40 blocks, 80 blocks exceed the free space of 70, while 50 would fit in total but not in
  // the largest extent.
  uint64_t total_free = 0;
  uint64_t largest = 0;
  for (const Extent& e : free) {
    total_free += e.blocks;
    largest = std::max(largest, e.blocks);
  }
  if (blocks > total_free) {
    return Precondition("Requested size " + SizeText(req.size()) + " (" +
                        std::to_string(req.size()) + " bytes) exceeds the free space " +
                        SizeText(total_free * kBlock) + " of " + DgName(dg.dg_id()));
  }
  return Precondition("Requested size " + SizeText(req.size()) +
                      " does not fit in one free extent of " + DgName(dg.dg_id()) + " (largest " +
                      SizeText(largest * kBlock) + ")");
}

// Pads with leading zeros to at least the given number of digits. Sixteen digits hold any 64-bit
// value, so the callers get a fixed length.
std::string Hex(uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

grpc::Status VirtualDriveMethods::Create(const kvapi::VirtualDriveCreateRequest& req,
                                         kvapi::VirtualDriveCreateReply* reply) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  // Exactly one of size and all_size must be given, which lets ChooseExtent decide on all_size
  // alone.
  if (req.all_size() && req.size() != 0) return Invalid("Give either a size or all_size, not both");
  if (!req.all_size() && req.size() == 0) return Invalid("VD size must be greater than 0");
  return gate_->Change([&]() -> grpc::Status {
    kvapi::DriveGroupConfig* dg = groups_->Dg(req.dg_id());
    if (dg == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    if (auto s = CheckTakesVds(*dg); !s.ok()) return s;
    int vd_id = -1;
    // VD IDs are counted per group and the lowest free one is taken: after VD 1 of 0, 1 and 2 is
    // deleted, the next VD becomes 1.
    for (int c = 0; c <= kMaxVdId && vd_id < 0; ++c) {
      if (!dg->virtual_drives_map().count(c)) vd_id = c;
    }
    if (vd_id < 0) {
      return Exhausted(DgName(dg->dg_id()) + " already has " + std::to_string(kMaxVdId + 1) +
                       " VDs");
    }
    Extent chosen{0, 0};
    if (auto s = ChooseExtent(req, *dg, &chosen); !s.ok()) return s;
    AddVd(req, dg, vd_id, chosen.offset, chosen.blocks);
    reply->set_vd_id(vd_id);
    return grpc::Status::OK;
  });
}

grpc::Status VirtualDriveMethods::CheckTakesVds(const kvapi::DriveGroupConfig& dg) const {
  kvapi::DriveGroupState state = groups_->State(dg);
  if (state == kvapi::DGS_FAILED || state == kvapi::DGS_RESCUE) {
    // substr(4) drops the DGS_ prefix of the enum name, so DGS_FAILED reads FAILED.
    return Precondition(DgName(dg.dg_id()) + " is " + kvapi::DriveGroupState_Name(state).substr(4) +
                        "; no VD can be created on it");
  }
  // Only a foreground initialisation holds VDs back. A background one sets DGF_INIT without this
  // flag and passes.
  if (dg.flags() & kvapi::DGF_ZERO_INIT) {
    uint64_t cur = 0, end = 0;
    groups_->SyncPositions(dg, &cur, &end);
    char pct[32];
    // An end of 0 is shown as 0.00% to avoid dividing by zero; 250 of 1000 gives 25.00%.
    std::snprintf(pct, sizeof pct, "%.2f%%",
                  end ? 100.0 * static_cast<double>(cur) / static_cast<double>(end) : 0.0);
    return Precondition(DgName(dg.dg_id()) + " is being initialised in the foreground (" + pct +
                        "); create VDs when it is done");
  }
  return grpc::Status::OK;
}

// Expects a free vd_id and a free extent, both found in the same Change call; neither is checked
// again here.
void VirtualDriveMethods::AddVd(const kvapi::VirtualDriveCreateRequest& req,
                                kvapi::DriveGroupConfig* dg, int vd_id, uint64_t offset,
                                uint64_t blocks) {
  uint64_t uuid = random_->Uuid();
  kvapi::VirtualDriveConfig vd;
  vd.set_dg_id(dg->dg_id());
  vd.set_vd_id(vd_id);
  // Without a requested name, VD 0 of DG 2 is called kvd2n0. The device path below follows this
  // pattern even when the VD has a name of its own.
  vd.set_name(req.name().empty() ? "kvd" + std::to_string(dg->dg_id()) + "n" + std::to_string(vd_id)
                                 : req.name());
  // The NQN is built from the group's UUID and the VD ID, so a VD created again under the same ID
  // in the same group gets the same NQN. Its UUID and serial are drawn anew.
  vd.set_nqn("nqn.2023-04.com.vantrel:kavro-vd:" + Hex(dg->uuid(), 16) + ":" +
             std::to_string(vd_id));
  vd.set_vender("Vantrel");
  vd.set_model("KAVRO VD");
  // The serial keeps the first 12 of the 16 hex digits, 15 characters in all.
  vd.set_serial("KVD" + Hex(uuid, 16).substr(0, 12));
  vd.set_fw_rev("1.0");
  vd.set_block_num(blocks);
  vd.set_block_offset(offset);
  vd.set_dev_path("/dev/kvd" + std::to_string(dg->dg_id()) + "n" + std::to_string(vd_id));
  vd.set_state(groups_->State(*dg));
  vd.set_description(req.description());
  vd.set_cache_dg_vd_id(-1);
  vd.set_exported(false);
  vd.set_uuid(uuid);
  (*dg->mutable_virtual_drives_map())[vd_id] = vd;
  journal_->Emit(kEvVdCreated, kvapi::EVS_INFO,
                 {{"dg_id", std::to_string(dg->dg_id())},
                  {"vd_id", std::to_string(vd_id)},
                  {"size", SizeText(blocks * kBlock)},
                  {"dev_path", vd.dev_path()}});
}

grpc::Status VirtualDriveMethods::Edit(const kvapi::VirtualDriveEditRequest& req,
                                       kvapi::VirtualDriveEditReply*) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  if (req.attr() != "name" && req.attr() != "description") {
    return Invalid("Unknown attribute: " + req.attr() + " (Expects: name, description)");
  }
  return gate_->Change([&]() -> grpc::Status {
    // The group is looked up separately so that the error can tell a missing group from a missing
    // VD.
    if (groups_->Dg(req.dg_id()) == nullptr)
      return NotFound(DgName(req.dg_id()) + " does not exist");
    kvapi::VirtualDriveConfig* vd = groups_->Vd(req.dg_id(), req.vd_id());
    if (vd == nullptr) return NotFound(VdName(req.dg_id(), req.vd_id()) + " does not exist");
    if (req.attr() == "name") {
      vd->set_name(req.value());
    } else {
      vd->set_description(req.value());
    }
    journal_->Emit(kEvVdEdited, kvapi::EVS_INFO,
                   {{"dg_id", std::to_string(req.dg_id())},
                    {"vd_id", std::to_string(req.vd_id())},
                    {"attr", req.attr()},
                    {"value", req.value()}});
    return grpc::Status::OK;
  });
}

grpc::Status VirtualDriveMethods::Delete(const kvapi::VirtualDriveDeleteRequest& req,
                                         kvapi::VirtualDriveDeleteReply* reply) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  const int dg_id = static_cast<int>(req.dg_id());
  return gate_->Change([&]() -> grpc::Status {
    kvapi::DriveGroupConfig* dg = groups_->Dg(dg_id);
    if (dg == nullptr) return NotFound(DgName(dg_id) + " does not exist");
    // A refusal affects only the VD it concerns and the loop goes on; the call itself returns OK.
    // Only a bad or missing group fails the whole request.
    EachId(req.vd_ids(), reply->mutable_failed_vds(), [&](uint32_t uid) {
      const int id = static_cast<int>(uid);
      // The unsigned bound is tested first, so an ID too large for an int never reaches the
      // lookup.
      if (uid > static_cast<uint32_t>(kMaxVdId) || groups_->Vd(dg_id, id) == nullptr) {
        return NotFound(VdName(dg_id, id) + " does not exist");
      }
      std::vector<int> ports = targets_->PortsOf(dg_id, id);
      if (!ports.empty() && !req.force()) {
        return Precondition(VdName(dg_id, id) + " is exported on NVMe-oF port(s) " +
                            JoinIds(ports) + "; unexport it first or delete it with force");
      }
      // Checks run on whole groups, so one in progress holds back the deletion of each VD in the
      // group unless force is given.
      if (checks_->RunningOn(dg_id) && !req.force()) {
        return Precondition("A consistency check is running on " + DgName(dg_id) +
                            "; stop it first or delete the VD with force");
      }
      // Reached with ports only under force. The exports go before the VD does, so that no port is
      // left offering a VD that is gone, or a later one that was given the same ID.
      for (int p : ports) {
        targets_->Withdraw(dg_id, id, p);
        journal_->Emit(kEvVdUnexported, kvapi::EVS_INFO,
                       {{"dg_id", std::to_string(dg_id)},
                        {"vd_id", std::to_string(id)},
                        {"port_id", std::to_string(p)}});
      }
      // This frees both the VD ID and the extent for the next Create. The group's own record stays
      // in place, so dg remains usable for the remaining IDs.
      dg->mutable_virtual_drives_map()->erase(id);
      journal_->Emit(kEvVdDeleted, kvapi::EVS_INFO,
                     {{"dg_id", std::to_string(dg_id)}, {"vd_id", std::to_string(id)}});
      return grpc::Status::OK;
    });
    return grpc::Status::OK;
  });
}

}  // namespace sim
