// Drive groups.
#include <algorithm>
#include <cstdio>
#include <set>

#include "shared/state_words.h"
#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_rules.h"
#include "sim/model_status.h"

namespace sim {

namespace {

std::string InitName(kvapi::DriveGroupInitType t) {
  switch (t) {
    case kvapi::DGIT_BACKGROUND:
      return "background";
    case kvapi::DGIT_FOREGROUND:
      return "foreground";
    case kvapi::DGIT_FORCE_CLEAN:
      return "force_clean";
    default:
      return "default";
  }
}

std::string Join(const std::vector<int>& ids, const std::string& prefix = "") {
  std::string out;
  for (int id : ids) AppendItem(&out, prefix + std::to_string(id));
  return out;
}

}  // namespace

// Frees a PD for reuse: DriveGroupCreate takes a dg_id below 0 as unassigned. PDF_ERROR is left
// set, so a failed drive stays failed and is refused as a member of a new group. The rebuild
// position is zeroed so that it does not carry over.
void Model::ReleaseMember(kvapi::PhysicalDriveConfig* pd) {
  pd->set_dg_id(-1);
  pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_USED | kvapi::PDF_DISABLED |
                                                     kvapi::PDF_DEGRADED));
  pd->set_rebuild_pos(0);
}

// Checks that need only the request run before the lock; those that depend on the current PDs run
// inside Mutate, after Tick has brought the state up to date. The first loop there only validates
// and measures, and nothing in config_ is touched until every PD has passed.
grpc::Status Model::DriveGroupCreate(const kvapi::DriveGroupCreateRequest& req,
                                     kvapi::DriveGroupCreateReply* reply) {
  if (!ValidMode(req.mode())) {
    return Invalid("Unsupported DG mode " + std::to_string(static_cast<int>(req.mode())) +
                   " (Expects: RAID0, RAID1, RAID10, RAID5, RAID6)");
  }
  if (req.init_type() < kvapi::DGIT_DEFAULT || req.init_type() > kvapi::DGIT_FORCE_CLEAN) {
    return Invalid("Unknown init type " + std::to_string(static_cast<int>(req.init_type())));
  }
  if (req.pd_ids_size() == 0) return Invalid("No PD given");
  std::set<uint32_t> seen;
  for (uint32_t id : req.pd_ids()) {
    // Compared as unsigned before the later cast to int: 4294967295 is refused here, where a cast
    // would turn it into -1.
    if (id > static_cast<uint32_t>(kMaxPdId)) {
      return Invalid("PD ID " + std::to_string(id) + " out of range (0-" +
                     std::to_string(kMaxPdId) + ")");
    }
    // insert reports false for an ID already in the set, so 3, 5, 3 is refused at the second 3.
    // Without this, one drive would fill two positions in the group.
    if (!seen.insert(id).second) return Invalid(PdName(static_cast<int>(id)) + " is given twice");
  }
  if (auto s = CheckMemberCount(req.mode(), req.pd_ids_size()); !s.ok()) return s;

  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    // Starts at the maximum so that the first PD sets it; the list is known not to be empty. The
    // smallest drive then decides for all members: usable sizes of 500, 400 and 450 blocks give
    // 400 each.
    uint64_t member_blocks = UINT64_MAX;
    for (uint32_t uid : req.pd_ids()) {
      int id = static_cast<int>(uid);
      const kvapi::PhysicalDriveConfig* pd = Pd(id);
      if (pd == nullptr) return NotFound(PdName(id) + " does not exist");
      if (pd->dg_id() >= 0) {
        return Precondition(PdName(id) + " is already a member of " + DgName(pd->dg_id()));
      }
      if (DriveOf(*pd) == nullptr) return Precondition(PdName(id) + " is missing");
      if (pd->flags() & kvapi::PDF_ERROR) return Precondition(PdName(id) + " has failed");
      if (pd->flags() & kvapi::PDF_HOTSPARE) {
        return Precondition(PdName(id) + " is a hot spare; set its hotspare to none first");
      }
      member_blocks = std::min(member_blocks, PdUsableBlocks(*pd));
    }
    if (member_blocks == 0) return Precondition("The PDs have no usable capacity");
    int dg_id = -1;
    // Takes the lowest free ID: with 0, 1 and 3 in use the result is 2. IDs are therefore reused
    // after a delete, which is why DriveGroupDelete clears what was stored under the old one.
    for (int c = 0; c <= kMaxDgId && dg_id < 0; ++c) {
      if (Dg(c) == nullptr) dg_id = c;
    }
    if (dg_id < 0) {
      return Exhausted("No free DG ID: all " + std::to_string(kMaxDgId + 1) + " (0-" +
                       std::to_string(kMaxDgId) + ") are in use");
    }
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
    dg.set_uuid(NewUuid());
    // RAID0 has no redundancy to initialise, so it keeps flags 0 and the requested init type is
    // merely stored. init stays empty for RAID0 and for DGIT_FORCE_CLEAN, and that is what
    // suppresses the init event below.
    uint32_t flags = 0;
    std::string init;
    if (req.mode() != kvapi::DGM_RAID0) {
      switch (req.init_type()) {
        case kvapi::DGIT_FORCE_CLEAN:
          flags |= kvapi::DGF_DIRTY;  // parity never initialised: a check finds errors
          break;
        case kvapi::DGIT_FOREGROUND:
          flags |= kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT;
          init = "Foreground";
          break;
        default:
          flags |= kvapi::DGF_INIT;
          init = "Background";
          break;
      }
    }
    dg.set_flags(flags);
    std::vector<int> ids;
    // Positions follow the order of the request: PD4, PD2 puts PD4 at 0 and PD2 at 1. The map
    // stores GUIDs rather than PD IDs. dg is copied into dg_map after the loop, so the group must
    // be complete by then.
    int pos = 0;
    for (uint32_t uid : req.pd_ids()) {
      kvapi::PhysicalDriveConfig* pd = Pd(static_cast<int>(uid));
      (*dg.mutable_physical_drives_map())[pos++] = pd->guid();
      pd->set_dg_id(dg_id);
      pd->set_flags(pd->flags() | kvapi::PDF_USED);
      ids.push_back(static_cast<int>(uid));
    }
    (*config_.mutable_dg_map())[dg_id] = dg;
    Emit(kEvDgCreated, kvapi::EVS_INFO,
         {{"dg_id", std::to_string(dg_id)},
          {"mode", ModeName(req.mode())},
          {"pd_count", std::to_string(ids.size())},
          {"pd_ids", Join(ids, "PD")},
          {"capacity", SizeText(blocks * kBlock)}});
    if (!init.empty()) {
      Emit(kEvDgInitStarted, kvapi::EVS_INFO, {{"dg_id", std::to_string(dg_id)}, {"init", init}});
    }
    reply->set_dg_id(dg_id);
    return grpc::Status::OK;
  });
}

// The attribute name is checked before the lock, so the last branch can only be marker. Each
// branch checks its value before it changes anything, and asking for a rebuild speed or rescue
// mode already in force succeeds without an event.
grpc::Status Model::DriveGroupEdit(const kvapi::DriveGroupEditRequest& req) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  const std::string& attr = req.attr();
  const std::string& val = req.val();
  if (attr != "rebuild_speed" && attr != "locating" && attr != "rescue_mode" && attr != "marker") {
    return Invalid("Unknown attribute: " + attr +
                   " (Expects: rebuild_speed, locating, rescue_mode, marker)");
  }
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    kvapi::DriveGroupConfig* dg = Dg(req.dg_id());
    if (dg == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    const std::string id = std::to_string(dg->dg_id());
    const std::string state = kvshared::TransformState(kvapi::DriveGroupState_Name(DgState(*dg)));
    if (attr == "rebuild_speed") {
      kvapi::RebuildSpeed speed;
      if (val == "low") {
        speed = kvapi::RBS_LOW;
      } else if (val == "normal") {
        speed = kvapi::RBS_NORMAL;
      } else if (val == "high") {
        speed = kvapi::RBS_HIGH;
      } else {
        return Invalid("Invalid rebuild_speed value: " + val + " (Expects: low, normal, high)");
      }
      if (dg->rebuild_speed() == speed) return grpc::Status::OK;
      dg->set_rebuild_speed(speed);
      Emit(kEvDgSpeedChanged, kvapi::EVS_INFO, {{"dg_id", id}, {"speed", val}});
    } else if (attr == "locating") {
      if (val != "start" && val != "stop") {
        return Invalid("Invalid locating value: " + val + " (Expects: start, stop)");
      }
      // The request is kept on the members, not on the group: the bit is set on each PD, and
      // DriveGroupDescribe works the group's value out from them. Member GUIDs without a PD are
      // skipped. The event is emitted even if the bits were already as asked.
      for (int pd_id : Members(*dg)) {
        kvapi::PhysicalDriveConfig* pd = Pd(pd_id);
        if (pd == nullptr) continue;
        pd->set_flags(val == "start" ? pd->flags() | kvapi::PDF_LOCATING
                                     : pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_LOCATING));
      }
      Emit(kEvDgLocate, kvapi::EVS_INFO,
           {{"dg_id", id}, {"action", val == "start" ? "started" : "stopped"}});
    } else if (attr == "rescue_mode") {
      if (val != "on" && val != "off") {
        return Invalid("Invalid rescue_mode value: " + val + " (Expects: on, off)");
      }
      bool on = val == "on";
      if (((dg->flags() & kvapi::DGF_RESCUE) != 0) == on) return grpc::Status::OK;
      if (on && !(state == "FAILED")) {
        return Precondition(DgName(dg->dg_id()) + " is " + state +
                            "; rescue mode is only for a failed drive group");
      }
      dg->set_flags(on ? dg->flags() | kvapi::DGF_RESCUE
                       : dg->flags() & ~static_cast<uint32_t>(kvapi::DGF_RESCUE));
      Emit(kEvDgRescueMode, kvapi::EVS_WARN, {{"dg_id", id}, {"value", val}});
    } else {  // marker
      if (val != "forced_online") {
        return Invalid("Invalid marker value: " + val + " (Expects: forced_online)");
      }
      if (state != "FAILED" && state != "RESCUE") {
        return Precondition(DgName(dg->dg_id()) + " is " + state +
                            "; only a failed drive group can be forced online");
      }
      std::vector<int> forced;
      // Every member is checked before any is changed. This pass also establishes that Pd finds
      // each member, which the next loop relies on.
      for (int pd_id : Members(*dg)) {
        const kvapi::PhysicalDriveConfig* pd = Pd(pd_id);
        if (pd == nullptr || DriveOf(*pd) == nullptr) {
          return Precondition("A member of " + DgName(dg->dg_id()) +
                              (pd ? " (" + PdName(pd_id) + ")" : std::string()) +
                              " is missing and cannot be forced online");
        }
      }
      for (int pd_id : Members(*dg)) {
        kvapi::PhysicalDriveConfig* pd = Pd(pd_id);
        constexpr uint32_t bits = kvapi::PDF_ERROR | kvapi::PDF_DISABLED | kvapi::PDF_DEGRADED;
        // Only PDs that had one of these bits are named in the event, so the test must come before
        // the clearing.
        if (pd->flags() & bits) forced.push_back(pd_id);
        pd->set_flags(pd->flags() & ~bits);
        pd->set_rebuild_pos(0);
      }
      uint32_t flags = dg->flags() & ~static_cast<uint32_t>(kvapi::DGF_RESCUE);
      // The members may no longer agree with each other, so the group is set to resync from
      // position 0, and any unfinished initialisation is dropped in its favour. RAID0 has nothing
      // to resync and only loses the rescue flag.
      if (dg->mode() != kvapi::DGM_RAID0) {
        flags = (flags & ~static_cast<uint32_t>(kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT)) |
                kvapi::DGF_RESYNC | kvapi::DGF_DIRTY;
        dg->set_sync_pos(0);
      }
      dg->set_flags(flags);
      Emit(kEvDgForcedOnline, kvapi::EVS_WARN, {{"dg_id", id}, {"pd_ids", Join(forced, "PD")}});
    }
    return grpc::Status::OK;
  });
}

// Builds the summary shared by DriveGroupList and DriveGroupDescribe, so both report the same
// figures. Used space is summed from the VDs rather than read from the stored counter.
kvapi::DriveGroupAbstract Model::DgAbstract(const kvapi::DriveGroupConfig& dg) const {
  kvapi::DriveGroupAbstract a;
  a.set_dg_id(dg.dg_id());
  uint64_t used = 0;
  for (const auto& [vd_id, vd] : dg.virtual_drives_map()) used += vd.block_num();
  a.set_block_num(dg.block_num());
  a.set_used_block_num(used);
  // Guards an unsigned subtraction: 1000 blocks with 300 and 200 used give 500 free, while 1200
  // used gives 0 instead of wrapping to a huge number.
  a.set_free_block_num(dg.block_num() > used ? dg.block_num() - used : 0);
  a.set_mode(dg.mode());
  a.set_state(DgState(dg));
  for (int id : Members(dg)) a.add_pd_ids(id);
  a.set_vd_num(dg.virtual_drives_map_size());
  uint64_t cur = 0, end = 0;
  SyncPositions(dg, &cur, &end);
  a.set_sync_cur_pos(cur);
  a.set_sync_end_pos(end);
  a.set_rebuilding_dg_id(RunningDgFor(dg));
  a.set_cc_running(CcRunningOn(dg.dg_id()));
  auto it = config_.cc_conf().dg_cc_error().find(static_cast<uint32_t>(dg.dg_id()));
  a.set_cc_error(it != config_.cc_conf().dg_cc_error().end() && it->second);
  a.set_uuid(dg.uuid());
  return a;
}

grpc::Status Model::DriveGroupList(const kvapi::DriveGroupListRequest& req,
                                   kvapi::DriveGroupListReply* reply) {
  for (int id : req.dg_ids()) {
    if (auto s = CheckDgId(id); !s.ok()) return s;
  }
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  std::set<int> wanted(req.dg_ids().begin(), req.dg_ids().end());
  for (int id : DgIds()) {
    // Filters only when IDs were given and all is not set; an empty request lists every group.
    // Walking the existing groups rather than the request gives ascending order, collapses
    // repeated IDs, and silently leaves out IDs that do not exist.
    if (!req.all() && !wanted.empty() && !wanted.count(id)) continue;
    *reply->add_drive_groups() = DgAbstract(*Dg(id));
  }
  return grpc::Status::OK;
}

grpc::Status Model::DriveGroupListID(kvapi::DriveGroupListIDReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  for (int id : DgIds()) reply->add_dg_ids(static_cast<uint32_t>(id));
  return grpc::Status::OK;
}

grpc::Status Model::DriveGroupDescribe(const kvapi::DriveGroupDescribeRequest& req,
                                       kvapi::DriveGroupDescribeReply* reply) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  const kvapi::DriveGroupConfig* dg = Dg(req.dg_id());
  if (dg == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
  kvapi::DriveGroupAbstract a = DgAbstract(*dg);
  kvapi::DriveGroupInfo* info = reply->mutable_drive_group();
  info->set_dg_id(a.dg_id());
  info->set_block_num(a.block_num());
  info->set_free_block_num(a.free_block_num());
  info->set_used_block_num(a.used_block_num());
  info->set_mode(a.mode());
  info->set_state(a.state());
  *info->mutable_pd_ids() = a.pd_ids();
  info->set_vd_num(a.vd_num());
  info->set_sync_cur_pos(a.sync_cur_pos());
  info->set_sync_end_pos(a.sync_end_pos());
  info->set_rebuilding_dg_id(a.rebuilding_dg_id());
  info->set_cc_running(a.cc_running());
  info->set_cc_error(a.cc_error());
  info->set_uuid(a.uuid());
  info->set_is_rescue_mode_enabled((dg->flags() & kvapi::DGF_RESCUE) != 0);

  auto& attrs = *info->mutable_attrs();
  // Has room for the longer of the two texts, 16 hex digits and the terminator. It can be reused
  // because each assignment to attrs copies the text.
  char buf[32];
  if (!dg->name().empty()) attrs["name"] = dg->name();
  if (!dg->description().empty()) attrs["description"] = dg->description();
  attrs["rebuild_speed"] = SpeedName(dg->rebuild_speed());
  attrs["init_type"] = InitName(dg->init_type());
  std::snprintf(buf, sizeof buf, "0x%08x", dg->flags());
  attrs["flags"] = buf;
  attrs["member_size"] = std::to_string(MemberBlocks(*dg) * kBlock);
  attrs["stripe_size"] = "262144";
  attrs["rescue_mode"] = (dg->flags() & kvapi::DGF_RESCUE) ? "on" : "off";
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(dg->uuid()));
  attrs["uuid"] = buf;
  std::vector<int> spares;
  auto it = config_.hotspares().find(dg->dg_id());
  if (it != config_.hotspares().end()) {
    for (const std::string& g : it->second.pd_guids()) spares.push_back(PdIdByGuid(g));
  }
  attrs["hotspares"] = spares.empty() ? "none" : Join(spares, "PD");
  bool excluded = false;
  for (uint32_t e : config_.cc_conf().excluded_dgs())
    excluded |= e == static_cast<uint32_t>(dg->dg_id());
  attrs["cc_excluded"] = excluded ? "yes" : "no";
  bool locating = false;
  // One member with the bit is enough for the group to show on, whether or not the others have it.
  for (int pd_id : Members(*dg)) {
    auto p = config_.pd_map_v3().find(pd_id);
    if (p != config_.pd_map_v3().end() && (p->second.flags() & kvapi::PDF_LOCATING))
      locating = true;
  }
  attrs["locating"] = locating ? "on" : "off";
  return grpc::Status::OK;
}

// Handles each ID on its own: one that cannot be deleted is added to failed_dgs and the loop goes
// on, while the body still returns OK. Callers must read the reply to learn of failures. An ID
// given twice is deleted the first time and reported as NOT_FOUND the second.
grpc::Status Model::DriveGroupDelete(const kvapi::DriveGroupDeleteRequest& req,
                                     kvapi::DriveGroupDeleteReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&] {
    reply->clear_failed_dgs();
    for (uint32_t uid : req.dg_ids()) {
      auto fail = [&](grpc::StatusCode code, const std::string& msg) {
        kvapi::FailedIDStatus* f = reply->add_failed_dgs();
        f->set_id(uid);
        f->set_code(static_cast<uint32_t>(code));
        f->set_error_message(msg);
      };
      if (uid > static_cast<uint32_t>(kMaxDgId)) {
        fail(grpc::StatusCode::INVALID_ARGUMENT,
             "DG ID " + std::to_string(uid) + " out of range (0-" + std::to_string(kMaxDgId) + ")");
        continue;
      }
      int id = static_cast<int>(uid);
      kvapi::DriveGroupConfig* dg = Dg(id);
      if (dg == nullptr) {
        fail(grpc::StatusCode::NOT_FOUND, DgName(id) + " does not exist");
        continue;
      }
      if (dg->virtual_drives_map_size() > 0) {
        fail(grpc::StatusCode::FAILED_PRECONDITION,
             DgName(id) + " has " + std::to_string(dg->virtual_drives_map_size()) +
                 " VD(s); delete them first");
        continue;
      }
      if (CcRunningOn(id)) {
        fail(grpc::StatusCode::FAILED_PRECONDITION,
             "A consistency check is running on " + DgName(id) + "; stop it first");
        continue;
      }
      // Members are released while the group still exists, since their GUIDs are read from dg,
      // which dangles after the erase from dg_map below.
      for (int pd_id : Members(*dg)) {
        if (kvapi::PhysicalDriveConfig* pd = Pd(pd_id)) ReleaseMember(pd);
      }
      auto hs = config_.hotspares().find(id);
      if (hs != config_.hotspares().end()) {
        // Copied because the erase destroys the list. A spare that also serves another group keeps
        // its flag: RemoveHotspare is called only when no list names the GUID any more, and then
        // serves to clear PDF_HOTSPARE.
        std::vector<std::string> guids(hs->second.pd_guids().begin(), hs->second.pd_guids().end());
        config_.mutable_hotspares()->erase(id);
        for (const std::string& g : guids) {
          if (HotspareScope(g).empty()) RemoveHotspare(g);
        }
      }
      auto* excluded = config_.mutable_cc_conf()->mutable_excluded_dgs();
      // Walks backwards so that erasing an item does not shift those still to be visited.
      for (int i = excluded->size() - 1; i >= 0; --i) {
        if (excluded->Get(i) == uid) excluded->erase(excluded->begin() + i);
      }
      config_.mutable_cc_conf()->mutable_dg_cc_error()->erase(uid);
      config_.mutable_dg_map()->erase(id);
      // These two are kept outside config_, so erasing the group from the map does not reset them;
      // a new group with the same ID would otherwise inherit the old one's values.
      seen_state_.erase(id);
      if (rebuilding_dg_ == id) rebuilding_dg_ = -1;
      Emit(kEvDgDeleted, kvapi::EVS_INFO, {{"dg_id", std::to_string(id)}});
    }
    return grpc::Status::OK;
  });
}

}  // namespace sim
