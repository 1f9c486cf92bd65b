// Virtual drives: lists and descriptions.
#include <algorithm>
#include <set>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/methods/virtual_drive_methods.h"

namespace sim {

grpc::Status VirtualDriveMethods::List(const kvapi::VirtualDriveListRequest& req,
                                       kvapi::VirtualDriveListReply* reply) {
  for (int id : req.dg_ids()) {
    if (auto s = CheckDgId(id); !s.ok()) return s;
  }
  return gate_->Read([&]() -> grpc::Status {
    std::set<int> dgs(req.dg_ids().begin(), req.dg_ids().end());
    bool all_dgs = req.all() || dgs.empty();
    std::vector<int> vd_ids;
    std::set<int> seen;
    for (int v : req.vd_ids()) {
      if (seen.insert(v).second) vd_ids.push_back(v);
    }
    bool all_vds = req.all() || vd_ids.empty();
    std::set<int> found;
    for (int dg_id : groups_->Ids()) {
      if (!all_dgs && !dgs.count(dg_id)) continue;
      const kvapi::DriveGroupConfig& dg = *groups_->Dg(dg_id);
      kvapi::DriveGroupState state = groups_->State(dg);
      std::vector<int> ids;
      for (const auto& [id, vd] : dg.virtual_drives_map()) ids.push_back(id);
      std::sort(ids.begin(), ids.end());
      for (int id : ids) {
        if (!all_vds && !seen.count(id)) continue;
        const kvapi::VirtualDriveConfig& vd = dg.virtual_drives_map().at(id);
        kvapi::VirtualDriveAbstract* a = reply->add_virtual_drives();
        a->set_dg_id(dg_id);
        a->set_vd_id(id);
        a->set_name(vd.name());
        a->set_block_num(vd.block_num());
        a->set_dev_path(vd.dev_path());
        a->set_state(state);
        a->set_exported(!targets_->PortsOf(dg_id, id).empty());
        a->set_uuid(vd.uuid());
        found.insert(id);
      }
    }
    if (!all_vds) {
      for (int v : vd_ids) {
        if (!found.count(v)) reply->add_failed_vd_ids(v);
      }
    }
    return grpc::Status::OK;
  });
}

grpc::Status VirtualDriveMethods::ListIds(const kvapi::VirtualDriveListIDRequest& req,
                                          kvapi::VirtualDriveListIDReply* reply) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  return gate_->Read([&]() -> grpc::Status {
    const kvapi::DriveGroupConfig* dg = groups_->Dg(static_cast<int>(req.dg_id()));
    if (dg == nullptr) return NotFound(DgName(static_cast<int>(req.dg_id())) + " does not exist");
    std::vector<int> ids;
    for (const auto& [id, vd] : dg->virtual_drives_map()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) reply->add_vd_ids(static_cast<uint32_t>(id));
    return grpc::Status::OK;
  });
}

grpc::Status VirtualDriveMethods::Describe(const kvapi::VirtualDriveDescribeRequest& req,
                                           kvapi::VirtualDriveDescribeReply* reply) {
  if (auto s = CheckDgId(req.dg_id()); !s.ok()) return s;
  return gate_->Read([&]() -> grpc::Status {
    const kvapi::DriveGroupConfig* dg = groups_->Dg(req.dg_id());
    if (dg == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    const kvapi::VirtualDriveConfig* vd = groups_->Vd(req.dg_id(), req.vd_id());
    if (vd == nullptr) return NotFound(VdName(req.dg_id(), req.vd_id()) + " does not exist");
    kvapi::VirtualDriveInfo* info = reply->mutable_virtual_drive();
    info->set_dg_id(vd->dg_id());
    info->set_vd_id(vd->vd_id());
    info->set_name(vd->name());
    info->set_nqn(vd->nqn());
    info->set_vender(vd->vender());
    info->set_model(vd->model());
    info->set_serial(vd->serial());
    info->set_fw_rev(vd->fw_rev());
    info->set_block_num(vd->block_num());
    info->set_dev_path(vd->dev_path());
    info->set_state(groups_->State(*dg));
    info->set_description(vd->description());
    info->set_uuid(vd->uuid());
    for (kvapi::ExportedTarget& t : targets_->ExportsOf(vd->dg_id(), vd->vd_id())) {
      *info->add_exported_targets() = std::move(t);
    }
    return grpc::Status::OK;
  });
}

}  // namespace sim
