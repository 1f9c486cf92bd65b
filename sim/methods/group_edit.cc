// Drive groups: rebuild speed, locating, rescue mode and forced online.

#include "shared/state_words.h"
#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/methods/group_methods.h"

namespace sim {

// Changes one attribute of a drive group that already exists. Edit checks the DG ID and the
// attribute name first, then enters the gate's Change, looks the group up there and passes it to
// the handler for that attribute. Each handler checks the value itself, writes straight into the
// group's record or its members' PD records, and reports the change to the journal. StateWord
// gives the rescue mode and marker handlers the state word that they compare and quote when they
// refuse.
grpc::Status GroupMethods::Edit(const kvapi::DriveGroupEditRequest& req,
                                kvapi::DriveGroupEditReply*) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  const std::string& attr = req.attr();
  const std::string& val = req.val();
  if (attr != "rebuild_speed" && attr != "locating" && attr != "rescue_mode" && attr != "marker") {
    return Invalid("Unknown attribute: " + attr +
                   " (Expects: rebuild_speed, locating, rescue_mode, marker)");
  }
  return gate_->Change([&]() -> grpc::Status {
    kvapi::DriveGroupConfig* dg = groups_->Dg(req.dg_id());
    if (dg == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    if (attr == "rebuild_speed") return EditSpeed(dg, val);
    if (attr == "locating") return EditLocating(dg, val);
    if (attr == "rescue_mode") return EditRescueMode(dg, val);
    // The attribute check at the top leaves only marker for this line. A new attribute needs both
    // an entry in that check and a branch here, or it would be handled as a marker.
    return EditMarker(dg, val);
  });
}

// The state is worked out by groups_ on each call. The handlers compare the result with the
// literals FAILED and RESCUE, so those must stay in step with what TransformState returns.
std::string GroupMethods::StateWord(const kvapi::DriveGroupConfig& dg) const {
  return shared::TransformState(kvapi::DriveGroupState_Name(groups_->State(dg)));
}

grpc::Status GroupMethods::EditSpeed(kvapi::DriveGroupConfig* dg, const std::string& val) {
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
  // Asking for the speed already set succeeds without a journal event.
  if (dg->rebuild_speed() == speed) return grpc::Status::OK;
  dg->set_rebuild_speed(speed);
  journal_->Emit(kEvDgSpeedChanged, kvapi::EVS_INFO,
                 {{"dg_id", std::to_string(dg->dg_id())}, {"speed", val}});
  return grpc::Status::OK;
}

grpc::Status GroupMethods::EditLocating(kvapi::DriveGroupConfig* dg, const std::string& val) {
  if (val != "start" && val != "stop") {
    return Invalid("Invalid locating value: " + val + " (Expects: start, stop)");
  }
  // Locating is kept as a flag on each member PD, not on the group. A member without a PD record
  // is skipped, so the rest still get the flag. The event below is emitted even when no flag
  // changed.
  for (int pd_id : groups_->Members(*dg)) {
    kvapi::PhysicalDriveConfig* pd = drives_->Pd(pd_id);
    if (pd == nullptr) continue;
    pd->set_flags(val == "start" ? pd->flags() | kvapi::PDF_LOCATING
                                 : pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_LOCATING));
  }
  journal_->Emit(
      kEvDgLocate, kvapi::EVS_INFO,
      {{"dg_id", std::to_string(dg->dg_id())}, {"action", val == "start" ? "started" : "stopped"}});
  return grpc::Status::OK;
}

grpc::Status GroupMethods::EditRescueMode(kvapi::DriveGroupConfig* dg, const std::string& val) {
  if (val != "on" && val != "off") {
    return Invalid("Invalid rescue_mode value: " + val + " (Expects: on, off)");
  }
  bool on = val == "on";
  // This comes before the state test so that repeating on for a group already in rescue mode
  // succeeds, whatever its state word is by then.
  if (((dg->flags() & kvapi::DGF_RESCUE) != 0) == on) return grpc::Status::OK;
  // Only switching on depends on the state; off is accepted in any state.
  if (const std::string state = StateWord(*dg); on && state != "FAILED") {
    return Precondition(DgName(dg->dg_id()) + " is " + state +
                        "; rescue mode is only for a failed drive group");
  }
  dg->set_flags(on ? dg->flags() | kvapi::DGF_RESCUE
                   : dg->flags() & ~static_cast<uint32_t>(kvapi::DGF_RESCUE));
  journal_->Emit(kEvDgRescueMode, kvapi::EVS_WARN,
                 {{"dg_id", std::to_string(dg->dg_id())}, {"value", val}});
  return grpc::Status::OK;
}

grpc::Status GroupMethods::EditMarker(kvapi::DriveGroupConfig* dg, const std::string& val) {
  if (val != "forced_online") {
    return Invalid("Invalid marker value: " + val + " (Expects: forced_online)");
  }
  if (const std::string state = StateWord(*dg); state != "FAILED" && state != "RESCUE") {
    return Precondition(DgName(dg->dg_id()) + " is " + state +
                        "; only a failed drive group can be forced online");
  }
  // Every member is checked before any is changed, so a refusal leaves the whole group as it was.
  // The next loop relies on this when it uses pd without a null test.
  for (int pd_id : groups_->Members(*dg)) {
    const kvapi::PhysicalDriveConfig* pd = drives_->Pd(pd_id);
    if (pd == nullptr || drives_->DriveOf(*pd) == nullptr) {
      return Precondition("A member of " + DgName(dg->dg_id()) +
                          (pd ? " (" + PdName(pd_id) + ")" : std::string()) +
                          " is missing and cannot be forced online");
    }
  }
  std::vector<int> forced;
  for (int pd_id : groups_->Members(*dg)) {
    kvapi::PhysicalDriveConfig* pd = drives_->Pd(pd_id);
    constexpr uint32_t bits = kvapi::PDF_ERROR | kvapi::PDF_DISABLED | kvapi::PDF_DEGRADED;
    // Only members that had one of these bits are named in the event, but the bits and the rebuild
    // position are reset on all of them.
    if (pd->flags() & bits) forced.push_back(pd_id);
    pd->set_flags(pd->flags() & ~bits);
    pd->set_rebuild_pos(0);
  }
  uint32_t flags = dg->flags() & ~static_cast<uint32_t>(kvapi::DGF_RESCUE);
  // RAID0 holds no redundant data to bring back in step. In the other modes a pending
  // initialisation gives way to a resync from block 0, because the members forced back may no
  // longer agree with the rest.
  if (dg->mode() != kvapi::DGM_RAID0) {
    flags = (flags & ~static_cast<uint32_t>(kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT)) |
            kvapi::DGF_RESYNC | kvapi::DGF_DIRTY;
    dg->set_sync_pos(0);
  }
  dg->set_flags(flags);
  journal_->Emit(kEvDgForcedOnline, kvapi::EVS_WARN,
                 {{"dg_id", std::to_string(dg->dg_id())}, {"pd_ids", JoinIds(forced, "PD")}});
  return grpc::Status::OK;
}

}  // namespace sim
