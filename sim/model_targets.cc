// NVMe-oF: the host's exported ports (and the VDs exported on them) and the
// remote targets it is connected to.
#include <algorithm>

#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_rules.h"
#include "sim/model_status.h"

namespace sim {

namespace {

// The key depends on the VD alone, not on the port, so one VD has the same key on every port: DG
// 1, VD 2 gives "kvd1n2". PortsOf and Unexport rely on this.
std::string SubsystemKey(int dg_id, int vd_id) {
  return "kvd" + std::to_string(dg_id) + "n" + std::to_string(vd_id);
}

// The digit and length tests come first because std::stoi throws on text without digits and on
// overflow; five digits reach 99999 at most. "0" and "65536" are then refused by range, while
// "00080" passes as 80.
bool ValidServiceId(const std::string& s) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  int v = std::stoi(s);
  return v >= 1 && v <= 65535;
}

// Reports the first field that fails. The match is exact and case-sensitive and an empty value is
// refused, so callers fill in their defaults beforehand.
grpc::Status CheckTransport(const std::string& trans, const std::string& fam,
                            const std::string& srvc) {
  if (trans != "tcp" && trans != "rdma") {
    return Invalid("Unknown transport type \"" + trans + "\" (Expects: tcp, rdma)");
  }
  if (fam != "ipv4" && fam != "ipv6") {
    return Invalid("Unknown address family \"" + fam + "\" (Expects: ipv4, ipv6)");
  }
  if (!ValidServiceId(srvc)) return Invalid("Service ID \"" + srvc + "\" is not a port number");
  return grpc::Status::OK;
}

}  // namespace

// Adds the inventory's ports under their configured IDs. An entry that already has the same ID is
// replaced, along with its exported VDs.
void Model::CreateDefaultPorts() {
  for (const PortSpec& p : options_.inventory.ports) {
    kvapi::ExportedTarget t;
    t.set_port_id(p.port_id);
    t.mutable_iface_ip()->set_interface(p.interface);
    t.mutable_iface_ip()->set_ip(p.ip);
    t.set_trans_type(p.trans_type);
    t.set_addr_fam(p.addr_fam);
    t.set_srvc_id(p.srvc_id);
    (*config_.mutable_exported_map())[p.port_id] = t;
  }
}

// Searches each port for the VD's key. Protobuf map order is unspecified, hence the sort, which
// gives callers a stable result.
std::vector<int> Model::PortsOf(int dg_id, int vd_id) const {
  std::vector<int> ports;
  const std::string key = SubsystemKey(dg_id, vd_id);
  for (const auto& [port, t] : config_.exported_map()) {
    if (t.subsystems().count(key)) ports.push_back(port);
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

// The VD's exported flag is derived from the port map, so this has to run after a change to a
// port's subsystems or the flag goes stale. A VD that no longer exists is ignored.
void Model::RefreshExportedFlag(int dg_id, int vd_id) {
  if (kvapi::VirtualDriveConfig* vd = Vd(dg_id, vd_id))
    vd->set_exported(!PortsOf(dg_id, vd_id).empty());
}

// Tolerates a port that does not exist or does not export the VD, and refreshes the flag in either
// case. The erase comes first because the flag is computed from what is left.
void Model::Unexport(int dg_id, int vd_id, int port_id) {
  auto* m = config_.mutable_exported_map();
  auto it = m->find(port_id);
  if (it != m->end()) it->second.mutable_subsystems()->erase(SubsystemKey(dg_id, vd_id));
  RefreshExportedFlag(dg_id, vd_id);
}

// Works on a copy of the requested target. Checks that need just the request run before the lock
// is taken; those that compare it with existing ports run under it.
grpc::Status Model::NVMeoFTargetCreate(const kvapi::NVMeoFTargetCreateRequest& req,
                                       kvapi::NVMeoFTargetCreateReply* reply) {
  kvapi::ExportedTarget t = req.target();
  // Defaults go in before CheckTransport, which refuses empty fields, and before the duplicate
  // search, so a port left at the defaults collides with one that spells them out.
  if (t.trans_type().empty()) t.set_trans_type("tcp");
  if (t.addr_fam().empty()) t.set_addr_fam("ipv4");
  if (t.srvc_id().empty()) t.set_srvc_id("4420");
  if (auto s = CheckTransport(t.trans_type(), t.addr_fam(), t.srvc_id()); !s.ok()) return s;
  if (t.iface_ip().ip().empty()) return Invalid("The port needs an IP address (iface_ip.ip)");
  // Port ID 0 passes here and asks for a free ID to be chosen below.
  if (t.port_id() > 65535)
    return Invalid("Port ID " + std::to_string(t.port_id()) + " out of range (1-65535)");
  t.mutable_subsystems()->clear();  // VDs are exported with NVMeoFTargetExport
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    auto* m = config_.mutable_exported_map();
    for (const auto& [id, other] : *m) {
      // The address family is not compared. The same IP and service ID may be used twice if one
      // port is tcp and the other rdma.
      if (other.iface_ip().ip() == t.iface_ip().ip() && other.srvc_id() == t.srvc_id() &&
          other.trans_type() == t.trans_type()) {
        return Exists("Port " + std::to_string(id) + " already listens on " + t.trans_type() + " " +
                      t.iface_ip().ip() + ":" + t.srvc_id());
      }
    }
    if (t.port_id() > 0) {
      if (m->count(t.port_id()))
        return Exists("Port " + std::to_string(t.port_id()) + " already exists");
    } else {
      // Takes the lowest free ID from 1 upwards: with ports 1, 2 and 4 present the new one becomes
      // 3. IDs of deleted ports are therefore reused.
      int id = 1;
      while (m->count(id)) ++id;
      t.set_port_id(id);
    }
    (*m)[t.port_id()] = t;
    Emit(kEvPortCreated, kvapi::EVS_INFO,
         {{"port_id", std::to_string(t.port_id())},
          {"trans_type", t.trans_type()},
          {"ip", t.iface_ip().ip()},
          {"srvc_id", t.srvc_id()}});
    reply->set_port_id(t.port_id());
    return grpc::Status::OK;
  });
}

// Handles each ID on its own: a failure is recorded in the reply and the loop goes on, so the call
// returns OK even if some ports remain. Ports that were deleted are not listed. An ID given twice
// is deleted the first time and reported as not found the second.
grpc::Status Model::NVMeoFTargetDelete(const kvapi::NVMeoFTargetDeleteRequest& req,
                                       kvapi::NVMeoFTargetDeleteReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&] {
    reply->clear_failed_port_ids();
    auto* m = config_.mutable_exported_map();
    for (int id : req.port_ids()) {
      auto fail = [&](grpc::StatusCode code, const std::string& msg) {
        kvapi::FailedIDStatus* f = reply->add_failed_port_ids();
        f->set_id(static_cast<uint32_t>(id));
        f->set_code(static_cast<uint32_t>(code));
        f->set_error_message(msg);
      };
      auto it = m->find(id);
      if (it == m->end()) {
        fail(grpc::StatusCode::NOT_FOUND, "Port " + std::to_string(id) + " does not exist");
        continue;
      }
      // Force skips this check; the VDs themselves stay and merely lose this port.
      if (it->second.subsystems_size() > 0 && !req.force()) {
        fail(grpc::StatusCode::FAILED_PRECONDITION,
             "Port " + std::to_string(id) + " exports " +
                 std::to_string(it->second.subsystems_size()) +
                 " VD(s); unexport them first or delete with force");
        continue;
      }
      // The VDs are noted before the erase, which destroys the port's subsystem list, and
      // refreshed after it, so that PortsOf no longer finds this port. A VD that is also exported
      // elsewhere keeps its flag.
      std::vector<std::pair<int, int>> vds;
      for (const auto& [key, sub] : it->second.subsystems())
        vds.push_back({sub.dg_id(), sub.vd_id()});
      m->erase(it);
      for (auto [dg, vd] : vds) RefreshExportedFlag(dg, vd);
      Emit(kEvPortDeleted, kvapi::EVS_INFO, {{"port_id", std::to_string(id)}});
    }
    return grpc::Status::OK;
  });
}

grpc::Status Model::NVMeoFTargetList(kvapi::NVMeoFTargetListReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  std::vector<int> ids;
  for (const auto& [id, t] : config_.exported_map()) ids.push_back(id);
  // Sorted because the map's iteration order can differ from call to call.
  std::sort(ids.begin(), ids.end());
  for (int id : ids) *reply->add_targets() = config_.exported_map().at(id);
  return grpc::Status::OK;
}

// Port ID 0 lists every port in ID order, and an empty result is still OK. A specific ID that does
// not exist is an error.
grpc::Status Model::NVMeoFTargetDescribe(const kvapi::NVMeoFTargetDescribeRequest& req,
                                         kvapi::NVMeoFTargetDescribeReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  if (req.port_id() == 0) {  // every port
    std::vector<int> ids;
    for (const auto& [id, t] : config_.exported_map()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) *reply->add_targets() = config_.exported_map().at(id);
    return grpc::Status::OK;
  }
  auto it = config_.exported_map().find(req.port_id());
  if (it == config_.exported_map().end()) {
    return NotFound("Port " + std::to_string(req.port_id()) + " does not exist");
  }
  *reply->add_targets() = it->second;
  return grpc::Status::OK;
}

// A missing DG or VD fails the whole call, while problems with single ports go into the reply and
// leave the others unaffected. The call can thus return OK although no port was added.
grpc::Status Model::NVMeoFTargetExport(const kvapi::NVMeoFTargetExportRequest& req,
                                       kvapi::NVMeoFTargetExportReply* reply) {
  // An empty list is refused rather than treated as a request that succeeds without doing
  // anything.
  if (!req.all() && req.port_ids_size() == 0) return Invalid("No port given");
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    if (Dg(req.dg_id()) == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    const kvapi::VirtualDriveConfig* vd = Vd(req.dg_id(), req.vd_id());
    if (vd == nullptr) return NotFound(VdName(req.dg_id(), req.vd_id()) + " does not exist");
    std::vector<int> ports(req.port_ids().begin(), req.port_ids().end());
    // The all option overrides any listed IDs. If no ports exist, the reply is empty and the call
    // succeeds.
    if (req.all()) {
      ports.clear();
      for (const auto& [id, t] : config_.exported_map()) ports.push_back(id);
      std::sort(ports.begin(), ports.end());
    }
    reply->clear_port_ids();
    const std::string key = SubsystemKey(req.dg_id(), req.vd_id());
    for (int port : ports) {
      // Unlike NVMeoFTargetDelete, the reply has an entry for every port tried, with code 0 for
      // success.
      kvapi::PortIdStatus* st = reply->add_port_ids();
      st->set_id(static_cast<uint32_t>(port));
      auto it = config_.mutable_exported_map()->find(port);
      if (it == config_.mutable_exported_map()->end()) {
        st->set_code(grpc::StatusCode::NOT_FOUND);
        st->set_error_message("Port " + std::to_string(port) + " does not exist");
        continue;
      }
      // Also catches a port listed twice: for 3, 3 the first is exported and the second reports
      // ALREADY_EXISTS.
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
      Emit(kEvVdExported, kvapi::EVS_INFO,
           {{"dg_id", std::to_string(req.dg_id())},
            {"vd_id", std::to_string(req.vd_id())},
            {"port_id", std::to_string(port)}});
    }
    // Once after the loop is enough, since the flag just tells whether at least one port exports
    // the VD.
    RefreshExportedFlag(req.dg_id(), req.vd_id());
    return grpc::Status::OK;
  });
}

// Mirrors NVMeoFTargetExport: a missing DG or VD fails the call, and ports are reported one by
// one.
grpc::Status Model::NVMeoFTargetUnexport(const kvapi::NVMeoFTargetUnexportRequest& req,
                                         kvapi::NVMeoFTargetUnexportReply* reply) {
  if (!req.all() && req.port_ids_size() == 0) return Invalid("No port given");
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    if (Dg(req.dg_id()) == nullptr) return NotFound(DgName(req.dg_id()) + " does not exist");
    if (Vd(req.dg_id(), req.vd_id()) == nullptr) {
      return NotFound(VdName(req.dg_id(), req.vd_id()) + " does not exist");
    }
    std::vector<int> ports(req.port_ids().begin(), req.port_ids().end());
    // Taking just the ports that export the VD keeps the others from being reported as errors. The
    // list is a separate vector, so the loop can change the map while walking it.
    if (req.all()) ports = PortsOf(req.dg_id(), req.vd_id());
    reply->clear_port_ids();
    const std::string key = SubsystemKey(req.dg_id(), req.vd_id());
    for (int port : ports) {
      kvapi::PortIdStatus* st = reply->add_port_ids();
      st->set_id(static_cast<uint32_t>(port));
      auto it = config_.exported_map().find(port);
      if (it == config_.exported_map().end()) {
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
      // Refreshes the exported flag itself, so nothing is left to do after the loop. The flag
      // drops when the last port goes.
      Unexport(req.dg_id(), req.vd_id(), port);
      st->set_code(0);
      Emit(kEvVdUnexported, kvapi::EVS_INFO,
           {{"dg_id", std::to_string(req.dg_id())},
            {"vd_id", std::to_string(req.vd_id())},
            {"port_id", std::to_string(port)}});
    }
    return grpc::Status::OK;
  });
}

// Address family and service ID have defaults, but the transport type does not: leaving it empty
// is refused by CheckTransport.
grpc::Status Model::RemoteTargetConnect(const kvapi::RemoteTargetConnectRequest& req,
                                        kvapi::RemoteTargetConnectReply* reply) {
  std::string fam = req.addr_fam().empty() ? "ipv4" : req.addr_fam();
  std::string srvc = req.srvc_id().empty() ? "4420" : req.srvc_id();
  if (auto s = CheckTransport(req.trans_type(), fam, srvc); !s.ok()) return s;
  if (req.trans_addr().empty()) return Invalid("No target address given (trans_addr)");
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    auto* m = config_.mutable_target_map();
    for (const auto& [id, t] : *m) {
      // The defaulted service ID is compared, so leaving it out and giving "4420" count as the
      // same target. The address is compared as text, so two spellings of one address are
      // different targets.
      if (t.trans_type() == req.trans_type() && t.trans_addr() == req.trans_addr() &&
          t.srvc_id() == srvc) {
        return Exists("Already connected to " + req.trans_addr() + ":" + srvc + " as target " +
                      std::to_string(id));
      }
    }
    // Target IDs start at 0, unlike port IDs, and the lowest gap is filled: with 0, 1 and 3 in use
    // the new target becomes 2.
    int id = 0;
    while (m->count(id)) ++id;
    kvapi::NVMeoFTarget t;
    t.set_target_id(id);
    t.set_trans_type(req.trans_type());
    t.set_trans_addr(req.trans_addr());
    t.set_addr_fam(fam);
    t.set_srvc_id(srvc);
    t.set_uuid(NewUuid());
    (*m)[id] = t;
    Emit(kEvRemoteConnected, kvapi::EVS_INFO,
         {{"target_id", std::to_string(id)},
          {"trans_type", req.trans_type()},
          {"trans_addr", req.trans_addr()},
          {"srvc_id", srvc}});
    reply->set_target_id(id);
    return grpc::Status::OK;
  });
}

// Lists just the failures, as NVMeoFTargetDelete does, and returns OK even if some IDs were
// unknown. An ID repeated in the request fails the second time.
grpc::Status Model::RemoteTargetDisconnect(const kvapi::RemoteTargetDisconnectRequest& req,
                                           kvapi::RemoteTargetDisconnectReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&] {
    reply->clear_failed_target_ids();
    for (uint32_t id : req.target_ids()) {
      // Request IDs are unsigned while the map is keyed by int, hence the casts.
      if (!config_.target_map().count(static_cast<int>(id))) {
        kvapi::FailedIDStatus* f = reply->add_failed_target_ids();
        f->set_id(id);
        f->set_code(grpc::StatusCode::NOT_FOUND);
        f->set_error_message("Remote target " + std::to_string(id) + " does not exist");
        continue;
      }
      config_.mutable_target_map()->erase(static_cast<int>(id));
      Emit(kEvRemoteDisconnected, kvapi::EVS_INFO, {{"target_id", std::to_string(id)}});
    }
    return grpc::Status::OK;
  });
}

grpc::Status Model::RemoteTargetList(kvapi::RemoteTargetListReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  std::vector<int> ids;
  for (const auto& [id, t] : config_.target_map()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (int id : ids) *reply->add_targets() = config_.target_map().at(id);
  return grpc::Status::OK;
}

}  // namespace sim
