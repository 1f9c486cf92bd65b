// Physical drives: replacement, markers, hot-spare roles and locating.
#include <algorithm>
#include <set>

#include "base/parse_int.h"
#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/methods/drive_methods.h"

namespace sim {

// Puts another device behind an existing PD entry: the PD ID and the position in the DG stay,
// while the GUID, UUID and flags change and the member is set up for a rebuild. Every refusal
// comes before the first modification, so keep new checks above the apply step.
grpc::Status DriveMethods::Replace(const kvapi::PhysicalDriveReplaceRequest& req,
                                   kvapi::PhysicalDriveReplaceReply*) {
  if (auto s = CheckPdId(req.old_pd()); !s.ok()) return s;
  const std::string& name = req.new_dev_id();
  if (name.empty()) return Invalid("No replacement device given");
  return gate_->Change([&]() -> grpc::Status {
    kvapi::PhysicalDriveConfig* old = drives_->Pd(req.old_pd());
    if (old == nullptr) return NotFound(PdName(req.old_pd()) + " does not exist");
    if (old->dg_id() < 0) {
      return Precondition(PdName(req.old_pd()) +
                          " is not a member of a drive group; there is nothing to replace");
    }
    kvapi::DriveGroupConfig* dg = groups_->Dg(old->dg_id());
    if (dg == nullptr) return Precondition(DgName(old->dg_id()) + " does not exist");
    if (dg->mode() == kvapi::DGM_RAID0) {
      return Precondition(DgName(dg->dg_id()) +
                          " is RAID0: it has no redundancy to rebuild a new PD from");
    }
    // The DG must still serve its data with the old member gone.
    std::vector<int> members = groups_->Members(*dg);
    // Marks the members that would be gone once the old PD is out. With members {4, 7, 9}, old_pd
    // 7 and PD 9 stale, it becomes {false, true, true}.
    std::vector<bool> unavailable;
    int position = -1;
    std::vector<int> positions;
    // A protobuf map iterates in no fixed order, so the keys are sorted to line up with Members(),
    // which lists by position.
    for (const auto& [pos, guid] : dg->physical_drives_map()) positions.push_back(pos);
    std::sort(positions.begin(), positions.end());
    for (size_t i = 0; i < members.size(); ++i) {
      const kvapi::PhysicalDriveConfig* m = drives_->Pd(members[i]);
      bool gone =
          members[i] == req.old_pd() || m == nullptr || drives_->Lost(*m) || drives_->Stale(*m);
      // The map key is kept, not the index: with keys 0, 2 and 5, a match at i = 1 gives position
      // 2. It later selects the map entry to overwrite.
      if (members[i] == req.old_pd()) position = positions[i];
      unavailable.push_back(gone);
    }
    // The old PD counts as gone even when it is healthy, because its entry will point to the new
    // device and the rebuild has to come from the other members.
    if (!ServesData(dg->mode(), unavailable)) {
      return Precondition(DgName(dg->dg_id()) + " is " +
                          kvapi::DriveGroupState_Name(groups_->State(*dg)).substr(4) +
                          ": without " + PdName(req.old_pd()) +
                          " it has not enough members to rebuild from");
    }
    std::optional<size_t> idx = FindDrive(drives_->drives(), name);
    if (!idx) return NotFound("Device " + name + " not found");
    const Drive& d = drives_->drives()[*idx];
    // Must precede the owner lookup below, which would find the old PD itself and report the
    // device as a member of a DG.
    if (d.nqn == old->guid()) return Invalid(PdName(req.old_pd()) + " already uses " + name);
    // A device that already has a PD is accepted only if that PD is free and has not failed.
    if (int other = drives_->IdByGuid(d.nqn); other >= 0) {
      const kvapi::PhysicalDriveConfig& o = *drives_->Pd(other);
      if (o.dg_id() >= 0) {
        return Precondition("Device " + name + " is " + PdName(other) + ", a member of " +
                            DgName(o.dg_id()));
      }
      if (o.flags() & kvapi::PDF_ERROR) {
        return Precondition("Device " + name + " is " + PdName(other) + ", which has failed");
      }
    }
    uint64_t need = groups_->MemberBlocks(*dg);
    // The entry keeps its restricted size, so the old PD's restriction is applied to the new
    // device's capacity. It is stored in sectors and passed in bytes, hence kSector.
    uint64_t have = UsableBlocks(d.capacity, old->restricted_nr_sects() * kSector);
    if (have < need) {
      return Precondition("Device " + name + " is too small: " + SizeText(have * kBlock) +
                          " usable, " + DgName(dg->dg_id()) + " needs " + SizeText(need * kBlock) +
                          " per member");
    }
    // Apply: a free PD on the new device is absorbed into the old PD's entry.
    if (int other = drives_->IdByGuid(d.nqn); other >= 0) {
      // The hot-spare role is removed along with the absorbed PD, whose own ID disappears from the
      // configuration.
      drives_->RemoveHotspare(d.nqn);
      drives_->Erase(other);
      // Erase has changed the drive records, so the old PD is looked up again instead of using the
      // earlier pointer.
      old = drives_->Pd(req.old_pd());
    }
    // Saved before set_guid overwrites it, because the event reports both GUIDs.
    std::string old_guid = old->guid();
    // The GUID is held both here and in the DG's member map, so the two must change together or
    // the DG no longer finds its member.
    old->set_guid(d.nqn);
    // Only the PDF_DBLFWD setting survives. Error, disabled and locating marks belonged to the old
    // device: DBLFWD|DISABLED|LOCATING becomes USED|DBLFWD.
    old->set_flags(kvapi::PDF_USED | (old->flags() & kvapi::PDF_DBLFWD));
    old->set_rebuild_pos(0);
    old->set_uuid(random_->Uuid());
    Drives::SetBackupSlot(old, d);
    (*dg->mutable_physical_drives_map())[position] = d.nqn;
    Journal::Keys k = drives_->KeysOf(*old);
    k["old_guid"] = old_guid;
    journal_->Emit(kEvPdReplaced, kvapi::EVS_INFO, std::move(k));
    groups_->StartMemberRebuild(old);
    return grpc::Status::OK;
  });
}

// The attribute name is checked before the gate is entered, its value only after the PD is found,
// so an unknown PD is reported ahead of a bad value.
grpc::Status DriveMethods::Edit(const kvapi::PhysicalDriveEditRequest& req,
                                kvapi::PhysicalDriveEditReply*) {
  if (auto s = CheckPdId(req.pd_id()); !s.ok()) return s;
  if (req.attr() != "marker" && req.attr() != "hotspare" && req.attr() != "locating") {
    return Invalid("Unknown attribute: " + req.attr() + " (Expects: marker, hotspare, locating)");
  }
  return gate_->Change([&]() -> grpc::Status {
    kvapi::PhysicalDriveConfig* pd = drives_->Pd(req.pd_id());
    if (pd == nullptr) return NotFound(PdName(req.pd_id()) + " does not exist");
    if (req.attr() == "marker") return EditMarker(pd, req.val());
    if (req.attr() == "hotspare") return EditHotspare(pd, req.val());
    if (req.val() != "start" && req.val() != "stop") {
      return Invalid("Invalid locating value: " + req.val() + " (Expects: start, stop)");
    }
    bool on = req.val() == "start";
    // Already in the requested state: succeeds without an event, so a repeated start is logged
    // once.
    if (((pd->flags() & kvapi::PDF_LOCATING) != 0) == on) return grpc::Status::OK;
    pd->set_flags(on ? pd->flags() | kvapi::PDF_LOCATING
                     : pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_LOCATING));
    journal_->Emit(on ? kEvPdLocateStart : kEvPdLocateStop, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    return grpc::Status::OK;
  });
}

// Offline and online work on PDF_DISABLED, bad and good on PDF_ERROR. Asking for a state whose
// flag is already set that way succeeds without an event, once the checks ahead of it pass.
// Offline and online need a DG member; bad and good also accept a free PD.
grpc::Status DriveMethods::EditMarker(kvapi::PhysicalDriveConfig* pd, const std::string& val) {
  const int id = pd->pd_id();
  kvapi::DriveGroupConfig* dg = pd->dg_id() >= 0 ? groups_->Dg(pd->dg_id()) : nullptr;
  // True only when dg is not null, which is why the branches below use dg under this test without
  // another check. RAID0 is left out because it has nothing to rebuild from.
  bool redundant = dg != nullptr && dg->mode() != kvapi::DGM_RAID0;
  auto set = [&](uint32_t bits) { pd->set_flags(pd->flags() | bits); };
  auto clear = [&](uint32_t bits) { pd->set_flags(pd->flags() & ~bits); };
  auto not_member = [&] { return Precondition(PdName(id) + " is not a member of a drive group"); };
  if (val == "offline") {
    if (dg == nullptr) return not_member();
    if (pd->flags() & kvapi::PDF_ERROR) return Precondition(PdName(id) + " has failed");
    if (pd->flags() & kvapi::PDF_DISABLED) return grpc::Status::OK;
    set(kvapi::PDF_DISABLED);
    // Drops the progress of any earlier rebuild, so the next one starts from the beginning.
    pd->set_rebuild_pos(0);
    if (redundant) dg->set_flags(dg->flags() | kvapi::DGF_DIRTY);
    journal_->Emit(kEvPdOffline, kvapi::EVS_WARN, drives_->KeysOf(*pd));
  } else if (val == "online") {
    if (dg == nullptr) return not_member();
    if (drives_->DriveOf(*pd) == nullptr) return Precondition(PdName(id) + " is missing");
    // A failed PD cannot skip the error state: good has to clear PDF_ERROR before online is
    // accepted.
    if (pd->flags() & kvapi::PDF_ERROR) {
      return Precondition(PdName(id) + " has failed; mark it good first, or replace it");
    }
    if (!(pd->flags() & kvapi::PDF_DISABLED)) return grpc::Status::OK;
    clear(kvapi::PDF_DISABLED);
    journal_->Emit(kEvPdOnline, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    // The member's data may be out of date after its time offline, so a redundant DG rebuilds it.
    // A RAID0 member simply returns.
    if (redundant) groups_->StartMemberRebuild(pd);
  } else if (val == "bad") {
    if (pd->flags() & kvapi::PDF_ERROR) return grpc::Status::OK;
    // A failed PD may not stay a hot spare, as EditHotspare also insists. The role goes first, so
    // its event precedes the failure event.
    if (pd->flags() & kvapi::PDF_HOTSPARE) {
      drives_->RemoveHotspare(pd->guid());
      journal_->Emit(kEvPdHotspareCleared, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    }
    set(kvapi::PDF_ERROR);
    pd->set_rebuild_pos(0);
    if (redundant) dg->set_flags(dg->flags() | kvapi::DGF_DIRTY);
    journal_->Emit(kEvPdFailed, kvapi::EVS_ERROR, drives_->KeysOf(*pd), 2);
  } else if (val == "good") {
    if (!(pd->flags() & kvapi::PDF_ERROR)) return grpc::Status::OK;
    clear(kvapi::PDF_ERROR);
    journal_->Emit(kEvPdGood, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    if (redundant) groups_->StartMemberRebuild(pd);
  } else {
    return Invalid("Invalid marker value: " + val + " (Expects: offline, online, bad, good)");
  }
  return grpc::Status::OK;
}

// Turns val into a scope list, checks the PD and then each DG, and assigns the role only when all
// of them pass. In the list -1 stands for every DG; otherwise it holds DG IDs in the order given
// without duplicates, so "3,1,3" gives {3, 1}.
grpc::Status DriveMethods::EditHotspare(kvapi::PhysicalDriveConfig* pd, const std::string& val) {
  const int id = pd->pd_id();
  if (val == "none") {
    // Either a leftover flag or a leftover scope is enough to go on and clear the role.
    if (!(pd->flags() & kvapi::PDF_HOTSPARE) && drives_->HotspareScope(pd->guid()).empty()) {
      return grpc::Status::OK;
    }
    drives_->RemoveHotspare(pd->guid());
    journal_->Emit(kEvPdHotspareCleared, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    return grpc::Status::OK;
  }
  std::vector<int> scope;
  if (val == "global") {
    scope.push_back(-1);
  } else {
    std::set<int> seen;
    size_t start = 0;
    // The <= lets an empty last part be visited: for "1," start becomes 2, equal to the size, and
    // the empty part still goes through ParseUint instead of being dropped silently.
    while (start <= val.size()) {
      size_t comma = val.find(',', start);
      std::string part =
          val.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      auto parsed = base::ParseUint(part);
      if (!parsed.Ok()) {
        return Invalid("Invalid hotspare value: " + val +
                       " (Expects: none, global or drive-group IDs separated by commas)");
      }
      // Compared as 64-bit before the cast to int, since a value such as 4294967297 could
      // otherwise narrow to 1 and name the wrong DG.
      if (*parsed > static_cast<uint64_t>(kMaxDgId)) {
        return Invalid("DG ID " + part + " out of range (0-" + std::to_string(kMaxDgId) + ")");
      }
      const int dg_id = static_cast<int>(*parsed);
      if (seen.insert(dg_id).second) scope.push_back(dg_id);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (pd->dg_id() >= 0) {
    return Precondition(PdName(id) + " is a member of " + DgName(pd->dg_id()) +
                        " and cannot be a hot spare");
  }
  if (drives_->DriveOf(*pd) == nullptr || (pd->flags() & kvapi::PDF_ERROR)) {
    return Precondition(PdName(id) + " is " +
                        kvapi::PhysicalDriveState_Name(drives_->State(*pd)).substr(4) +
                        " and cannot be a hot spare");
  }
  for (int dg_id : scope) {
    // The global entry names no DG, so the RAID level and size checks below do not apply to it.
    if (dg_id < 0) continue;
    const kvapi::DriveGroupConfig* dg = groups_->Dg(dg_id);
    if (dg == nullptr) return NotFound(DgName(dg_id) + " does not exist");
    if (dg->mode() == kvapi::DGM_RAID0) {
      return Precondition(DgName(dg_id) + " is RAID0: a hot spare cannot rebuild it");
    }
    if (drives_->UsableBlocks(*pd) < groups_->MemberBlocks(*dg)) {
      return Precondition(PdName(id) + " is too small for " + DgName(dg_id) + ": " +
                          SizeText(drives_->UsableBlocks(*pd) * kBlock) + " usable, members have " +
                          SizeText(groups_->MemberBlocks(*dg) * kBlock));
    }
  }
  // Reached only after every listed DG has passed, so a refusal leaves the PD's previous role as
  // it was.
  drives_->MakeHotspare(pd, scope);
  std::string text;
  for (int dg_id : scope) {
    AppendItem(&text, dg_id < 0 ? std::string("all drive groups") : DgName(dg_id));
  }
  Journal::Keys k = drives_->KeysOf(*pd);
  k["scope"] = text;
  journal_->Emit(kEvPdHotspareSet, kvapi::EVS_INFO, std::move(k));
  return grpc::Status::OK;
}

}  // namespace sim
