// Drive groups: lists and descriptions.
#include <cstdio>
#include <set>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/methods/group_methods.h"

namespace sim {

namespace {

// The default branch serves DGIT_DEFAULT and also numbers without a name, so a text is returned
// for whatever value is stored.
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

}  // namespace

// Builds the row used by both List and Describe. Like its counterpart for PDs it takes no gate, so
// callers must already be inside a Read.
kvapi::DriveGroupAbstract GroupMethods::Abstract(const kvapi::DriveGroupConfig& dg) const {
  kvapi::DriveGroupAbstract a;
  a.set_dg_id(dg.dg_id());
  uint64_t used = 0;
  // Used space is summed from the virtual drives on each call instead of being read from the
  // stored counter, so it always matches the VD map.
  for (const auto& [vd_id, vd] : dg.virtual_drives_map()) used += vd.block_num();
  a.set_block_num(dg.block_num());
  a.set_used_block_num(used);
  // The subtraction is unsigned, so the guard keeps it from wrapping: 1000 blocks with 400 used
  // leave 600, and a sum at or above 1000 gives 0.
  a.set_free_block_num(dg.block_num() > used ? dg.block_num() - used : 0);
  a.set_mode(dg.mode());
  a.set_state(groups_->State(dg));
  for (int id : groups_->Members(dg)) a.add_pd_ids(id);
  a.set_vd_num(dg.virtual_drives_map_size());
  uint64_t cur = 0, end = 0;
  groups_->SyncPositions(dg, &cur, &end);
  a.set_sync_cur_pos(cur);
  a.set_sync_end_pos(end);
  a.set_rebuilding_dg_id(groups_->RunningFor(dg));
  a.set_cc_running(checks_->RunningOn(dg.dg_id()));
  a.set_cc_error(checks_->ErrorOn(dg.dg_id()));
  a.set_uuid(dg.uuid());
  return a;
}

// One out-of-range ID fails the whole call before anything is read. An ID in range that has no
// group is no error; it just yields no row.
grpc::Status GroupMethods::List(const kvapi::DriveGroupListRequest& req,
                                kvapi::DriveGroupListReply* reply) {
  for (int id : req.dg_ids()) {
    if (auto s = CheckDgId(id); !s.ok()) return s;
  }
  return gate_->Read([&]() -> grpc::Status {
    std::set<int> wanted(req.dg_ids().begin(), req.dg_ids().end());
    for (int id : groups_->Ids()) {
      // An empty wanted set means no filter, so a request without IDs returns the same groups as
      // one with all set. Because the loop runs over the existing groups, an ID given twice yields
      // one row and the order is that of Ids, not of the request.
      if (!req.all() && !wanted.empty() && !wanted.count(id)) continue;
      *reply->add_drive_groups() = Abstract(*groups_->Dg(id));
    }
    return grpc::Status::OK;
  });
}

grpc::Status GroupMethods::ListIds(const kvapi::DriveGroupListIDRequest&,
                                   kvapi::DriveGroupListIDReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    for (int id : groups_->Ids()) reply->add_dg_ids(static_cast<uint32_t>(id));
    return grpc::Status::OK;
  });
}

// Takes the shared fields from Abstract and the rest straight from the config. As in the PD
// version, a new field in the abstract needs its own copy line here.
grpc::Status GroupMethods::Describe(const kvapi::DriveGroupDescribeRequest& req,
                                    kvapi::DriveGroupDescribeReply* reply) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  return gate_->Read([&]() -> grpc::Status {
    const kvapi::DriveGroupConfig* dg = groups_->Dg(req.dg_id());
    if (dg == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    kvapi::DriveGroupAbstract a = Abstract(*dg);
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
    // One buffer serves both hex texts below. That works because assigning it to an attribute
    // copies the text before the next snprintf overwrites it.
    char buf[32];
    // Name and description are left out when empty, so clients must expect these two keys to be
    // absent.
    if (!dg->name().empty()) attrs["name"] = dg->name();
    if (!dg->description().empty()) attrs["description"] = dg->description();
    attrs["rebuild_speed"] = SpeedName(dg->rebuild_speed());
    attrs["init_type"] = InitName(dg->init_type());
    std::snprintf(buf, sizeof buf, "0x%08x", dg->flags());
    attrs["flags"] = buf;
    attrs["member_size"] = std::to_string(groups_->MemberBlocks(*dg) * kBlock);
    // A fixed text in bytes, 256 KiB, that does not depend on the group or its mode.
    attrs["stripe_size"] = "262144";
    attrs["rescue_mode"] = (dg->flags() & kvapi::DGF_RESCUE) ? "on" : "off";
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(dg->uuid()));
    attrs["uuid"] = buf;
    std::vector<int> spares;
    // Hot spares are kept by GUID, so each is turned back into a PD ID for display.
    for (const std::string& g : drives_->Hotspares(dg->dg_id())) {
      spares.push_back(drives_->IdByGuid(g));
    }
    attrs["hotspares"] = spares.empty() ? "none" : JoinIds(spares, "PD");
    attrs["cc_excluded"] = checks_->Excluded(dg->dg_id()) ? "yes" : "no";
    // The group has no locating flag of its own. One flagged member is enough to show on, so a
    // single PD being located has the same effect here as locating the whole group.
    bool locating = false;
    for (int pd_id : groups_->Members(*dg)) {
      const kvapi::PhysicalDriveConfig* p = drives_->Pd(pd_id);
      if (p != nullptr && (p->flags() & kvapi::PDF_LOCATING)) locating = true;
    }
    attrs["locating"] = locating ? "on" : "off";
    return grpc::Status::OK;
  });
}

}  // namespace sim
