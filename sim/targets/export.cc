// Exporting VDs on NVMe-oF ports and taking them off.
#include <algorithm>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/targets/targets.h"

namespace sim {

// Each port gets its own entry in the reply, so one bad port stops neither the others nor the
// call: once the VD is found, the status is OK even if every port failed, and callers must read
// the per-port codes.
grpc::Status Targets::Export(const kvapi::NVMeoFTargetExportRequest& req,
                             kvapi::NVMeoFTargetExportReply* reply) {
  // An empty port list is refused rather than read as every port; that needs the explicit all
  // flag.
  if (!req.all() && req.port_ids_size() == 0) return Invalid("No port given");
  return gate_->Change([&]() -> grpc::Status {
    if (groups_->Dg(req.dg_id()) == nullptr)
      return NotFound(DgName(req.dg_id()) + " does not exist");
    const kvapi::VirtualDriveConfig* vd = groups_->Vd(req.dg_id(), req.vd_id());
    if (vd == nullptr) return NotFound(VdName(req.dg_id(), req.vd_id()) + " does not exist");
    std::vector<int> ports(req.port_ids().begin(), req.port_ids().end());
    // With all set, any listed port IDs are dropped. Protobuf maps iterate in no fixed order, so
    // the IDs are sorted to keep the reply and the events in a stable order.
    if (req.all()) {
      ports.clear();
      for (const auto& [id, t] : config_->exported_map()) ports.push_back(id);
      std::sort(ports.begin(), ports.end());
    }
    reply->clear_port_ids();
    const std::string key = SubsystemKey(req.dg_id(), req.vd_id());
    for (int port : ports) {
      kvapi::PortIdStatus* st = reply->add_port_ids();
      st->set_id(static_cast<uint32_t>(port));
      auto it = config_->mutable_exported_map()->find(port);
      if (it == config_->mutable_exported_map()->end()) {
        st->set_code(grpc::StatusCode::NOT_FOUND);
        st->set_error_message("Port " + std::to_string(port) + " does not exist");
        continue;
      }
      // This looks at the live map, so a port listed twice, such as 3, 3, is exported by the first
      // entry and gets ALREADY_EXISTS for the second.
      if (it->second.subsystems().count(key)) {
        st->set_code(grpc::StatusCode::ALREADY_EXISTS);
        st->set_error_message(VdName(req.dg_id(), req.vd_id()) + " is already exported on port " +
                              std::to_string(port));
        continue;
      }
      kvapi::ExportedTarget::Subsystem sub;
      sub.set_target_name(vd->nqn());
      sub.set_dg_id(req.dg_id());
      sub.set_vd_id(req.vd_id());
      sub.set_enable(true);
      sub.set_dev_path(vd->dev_path());
      (*it->second.mutable_subsystems())[key] = sub;
      st->set_code(0);
      journal_->Emit(kEvVdExported, kvapi::EVS_INFO,
                     {{"dg_id", std::to_string(req.dg_id())},
                      {"vd_id", std::to_string(req.vd_id())},
                      {"port_id", std::to_string(port)}});
    }
    // Once after the loop is enough, because the flag is worked out from the whole map.
    RefreshExportedFlag(req.dg_id(), req.vd_id());
    return grpc::Status::OK;
  });
}

grpc::Status Targets::Unexport(const kvapi::NVMeoFTargetUnexportRequest& req,
                               kvapi::NVMeoFTargetUnexportReply* reply) {
  if (!req.all() && req.port_ids_size() == 0) return Invalid("No port given");
  return gate_->Change([&]() -> grpc::Status {
    if (groups_->Dg(req.dg_id()) == nullptr)
      return NotFound(DgName(req.dg_id()) + " does not exist");
    if (groups_->Vd(req.dg_id(), req.vd_id()) == nullptr) {
      return NotFound(VdName(req.dg_id(), req.vd_id()) + " does not exist");
    }
    std::vector<int> ports(req.port_ids().begin(), req.port_ids().end());
    // PortsOf returns a separate list, so withdrawing below does not disturb the loop. A VD
    // exported nowhere gives an empty reply and OK, whereas naming a port it is not on gives that
    // port NOT_FOUND.
    if (req.all()) ports = PortsOf(req.dg_id(), req.vd_id());
    reply->clear_port_ids();
    const std::string key = SubsystemKey(req.dg_id(), req.vd_id());
    for (int port : ports) {
      kvapi::PortIdStatus* st = reply->add_port_ids();
      st->set_id(static_cast<uint32_t>(port));
      auto it = config_->exported_map().find(port);
      if (it == config_->exported_map().end()) {
        st->set_code(grpc::StatusCode::NOT_FOUND);
        st->set_error_message("Port " + std::to_string(port) + " does not exist");
        continue;
      }
      if (!it->second.subsystems().count(key)) {
        st->set_code(grpc::StatusCode::NOT_FOUND);
        st->set_error_message(VdName(req.dg_id(), req.vd_id()) + " is not exported on port " +
                              std::to_string(port));
        continue;
      }
      // Withdraw also refreshes the VD's exported flag, so no refresh follows the loop as in
      // Export: for a VD on ports 1 and 2, the flag stays set after 1 and clears after 2.
      Withdraw(req.dg_id(), req.vd_id(), port);
      st->set_code(0);
      journal_->Emit(kEvVdUnexported, kvapi::EVS_INFO,
                     {{"dg_id", std::to_string(req.dg_id())},
                      {"vd_id", std::to_string(req.vd_id())},
                      {"port_id", std::to_string(port)}});
    }
    return grpc::Status::OK;
  });
}

}  // namespace sim
