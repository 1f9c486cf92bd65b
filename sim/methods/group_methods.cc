// Drive groups: creating and deleting them.
#include "sim/methods/group_methods.h"

#include <algorithm>
#include <set>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

// What the request alone decides.
grpc::Status CheckCreateRequest(const kvapi::DriveGroupCreateRequest& req) {
  if (!ValidMode(req.mode())) {
    return Invalid("Unsupported DG mode " + std::to_string(static_cast<int>(req.mode())) +
                   " (Expects: RAID0, RAID1, RAID10, RAID5, RAID6)");
  }
  // This range test holds only while DGIT_DEFAULT and DGIT_FORCE_CLEAN are the lowest and highest
  // init types.
  if (req.init_type() < kvapi::DGIT_DEFAULT || req.init_type() > kvapi::DGIT_FORCE_CLEAN) {
    return Invalid("Unknown init type " + std::to_string(static_cast<int>(req.init_type())));
  }
  if (req.pd_ids_size() == 0) return Invalid("No PD given");
  std::set<uint32_t> seen;
  for (uint32_t id : req.pd_ids()) {
    // The comparison is unsigned and comes before the cast, so a huge ID cannot turn into a
    // negative int.
    if (id > static_cast<uint32_t>(kMaxPdId)) {
      return Invalid("PD ID " + std::to_string(id) + " out of range (0-" +
                     std::to_string(kMaxPdId) + ")");
    }
    // insert reports false in second for an ID already in the set. A PD listed twice would
    // otherwise count as two members and take two positions in the group.
    if (!seen.insert(id).second) return Invalid(PdName(static_cast<int>(id)) + " is given twice");
  }
  return CheckMemberCount(req.mode(), req.pd_ids_size());
}

// The flags a new DG starts with, and the name of the initialisation it
// starts (empty: none).
uint32_t InitialFlags(const kvapi::DriveGroupCreateRequest& req, std::string* init) {
  if (req.mode() == kvapi::DGM_RAID0) return 0;  // nothing to initialise
  switch (req.init_type()) {
    case kvapi::DGIT_FORCE_CLEAN:
      return kvapi::DGF_DIRTY;  // parity never initialised: a check finds errors
    case kvapi::DGIT_FOREGROUND:
      *init = "Foreground";
      return kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT;
    // DGIT_DEFAULT lands here too, so it means a background initialisation.
    default:
      *init = "Background";
      return kvapi::DGF_INIT;
  }
}

}  // namespace

// What the request alone decides is checked before the gate. The checks that depend on current
// drives and groups run inside Change, in the same call as the writes, and all of them pass before
// AddDg changes anything.
grpc::Status GroupMethods::Create(const kvapi::DriveGroupCreateRequest& req,
                                  kvapi::DriveGroupCreateReply* reply) {
  if (auto s = CheckCreateRequest(req); !s.ok()) return s;
  return gate_->Change([&]() -> grpc::Status {
    uint64_t member_blocks = 0;
    if (auto s = CheckNewMembers(req, &member_blocks); !s.ok()) return s;
    int dg_id = -1;
    // Takes the lowest free ID: with DGs 0, 1 and 3 present, the new one becomes 2. The ID of a
    // deleted group is therefore used again.
    for (int c = 0; c <= kMaxDgId && dg_id < 0; ++c) {
      if (groups_->Dg(c) == nullptr) dg_id = c;
    }
    if (dg_id < 0) {
      return Exhausted("No free DG ID: all " + std::to_string(kMaxDgId + 1) + " (0-" +
                       std::to_string(kMaxDgId) + ") are in use");
    }
    AddDg(req, dg_id, member_blocks);
    reply->set_dg_id(dg_id);
    return grpc::Status::OK;
  });
}

// Stops at the first PD that cannot join, in request order. Otherwise it keeps the smallest usable
// size, since each member contributes only that much: PDs of 100, 80 and 120 blocks give 80. The
// start value of UINT64_MAX never survives, because CheckCreateRequest has refused an empty list.
grpc::Status GroupMethods::CheckNewMembers(const kvapi::DriveGroupCreateRequest& req,
                                           uint64_t* member_blocks) const {
  *member_blocks = UINT64_MAX;
  for (uint32_t uid : req.pd_ids()) {
    int id = static_cast<int>(uid);
    const kvapi::PhysicalDriveConfig* pd = drives_->Pd(id);
    if (pd == nullptr) return NotFound(PdName(id) + " does not exist");
    // A negative dg_id marks a PD that belongs to no group.
    if (pd->dg_id() >= 0) {
      return Precondition(PdName(id) + " is already a member of " + DgName(pd->dg_id()));
    }
    if (drives_->DriveOf(*pd) == nullptr) return Precondition(PdName(id) + " is missing");
    if (pd->flags() & kvapi::PDF_ERROR) return Precondition(PdName(id) + " has failed");
    if (pd->flags() & kvapi::PDF_HOTSPARE) {
      return Precondition(PdName(id) + " is a hot spare; set its hotspare to none first");
    }
    *member_blocks = std::min(*member_blocks, drives_->UsableBlocks(*pd));
  }
  if (*member_blocks == 0) return Precondition("The PDs have no usable capacity");
  return grpc::Status::OK;
}

// Expects CheckNewMembers to have passed in the same Change call: the PDs are used without null
// tests, and member_blocks is the smallest size it found.
void GroupMethods::AddDg(const kvapi::DriveGroupCreateRequest& req, int dg_id,
                         uint64_t member_blocks) {
  kvapi::DriveGroupConfig dg;
  dg.set_dg_id(dg_id);
  dg.set_name(req.name());
  dg.set_description(req.description());
  dg.set_mode(req.mode());
  uint64_t blocks = DgBlocks(req.mode(), req.pd_ids_size(), member_blocks);
  dg.set_block_num(blocks);
  dg.set_free_block_num(blocks);
  dg.set_used_block_num(0);
  dg.set_rebuild_speed(kvapi::RBS_NORMAL);
  dg.set_init_type(req.init_type());
  dg.set_uuid(random_->Uuid());
  std::string init;
  dg.set_flags(InitialFlags(req, &init));
  std::vector<int> ids;
  int pos = 0;
  // Membership is recorded on both sides. The group maps positions, counted from 0 in request
  // order, to PD GUIDs, and each PD gets the group's ID and the used flag. The two must change
  // together, as Delete undoes them together.
  for (uint32_t uid : req.pd_ids()) {
    kvapi::PhysicalDriveConfig* pd = drives_->Pd(static_cast<int>(uid));
    (*dg.mutable_physical_drives_map())[pos++] = pd->guid();
    pd->set_dg_id(dg_id);
    pd->set_flags(pd->flags() | kvapi::PDF_USED);
    ids.push_back(static_cast<int>(uid));
  }
  groups_->Put(dg);
  journal_->Emit(kEvDgCreated, kvapi::EVS_INFO,
                 {{"dg_id", std::to_string(dg_id)},
                  {"mode", ModeName(req.mode())},
                  {"pd_count", std::to_string(ids.size())},
                  {"pd_ids", JoinIds(ids, "PD")},
                  {"capacity", SizeText(blocks * kBlock)}});
  // InitialFlags leaves the name empty for RAID0 and for a forced clean group, so those get no
  // start event.
  if (!init.empty()) {
    journal_->Emit(kEvDgInitStarted, kvapi::EVS_INFO,
                   {{"dg_id", std::to_string(dg_id)}, {"init", init}});
  }
}

// Each ID is handled on its own: a refusal concerns that group only, and the call as a whole still
// returns OK. Callers have to look at failed_dgs to learn what was not deleted.
grpc::Status GroupMethods::Delete(const kvapi::DriveGroupDeleteRequest& req,
                                  kvapi::DriveGroupDeleteReply* reply) {
  return gate_->Change([&] {
    EachId(req.dg_ids(), reply->mutable_failed_dgs(), [&](uint32_t uid) {
      if (auto s = CheckDgId(uid); !s.ok()) return s;
      const int id = static_cast<int>(uid);
      kvapi::DriveGroupConfig* dg = groups_->Dg(id);
      if (dg == nullptr) return NotFound(DgName(id) + " does not exist");
      if (dg->virtual_drives_map_size() > 0) {
        return Precondition(DgName(id) + " has " + std::to_string(dg->virtual_drives_map_size()) +
                            " VD(s); delete them first");
      }
      if (checks_->RunningOn(id)) {
        return Precondition("A consistency check is running on " + DgName(id) + "; stop it first");
      }
      // The members are found through the group's record, so they are released before Erase
      // removes it. A member without a PD record is skipped and does not block the deletion.
      for (int pd_id : groups_->Members(*dg)) {
        if (kvapi::PhysicalDriveConfig* pd = drives_->Pd(pd_id)) Drives::Release(pd);
      }
      // Whatever else refers to the group by number is cleared as well. Create hands out the
      // lowest free ID, so a leftover reference to DG 2 would later apply to an unrelated new DG
      // 2.
      drives_->DropHotspareScope(id);
      checks_->ForgetGroup(uid);
      groups_->Erase(id);
      journal_->Emit(kEvDgDeleted, kvapi::EVS_INFO, {{"dg_id", std::to_string(id)}});
      return grpc::Status::OK;
    });
    return grpc::Status::OK;
  });
}

}  // namespace sim
