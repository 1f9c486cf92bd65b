// NVMe-oF ports: creating, deleting and describing them, and which VDs they export.
#include "sim/targets/targets.h"

#include <algorithm>

#include "base/parse_int.h"
#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

// A TCP or RDMA port number, 1 to 65535.
bool ValidServiceId(const std::string& s) {
  auto v = base::ParseUint(s, 16);
  return v.Ok() && *v >= 1;
}

}  // namespace

// The n between the numbers keeps keys distinct: DG 1 VD 11 gives kvd1n11, DG 11 VD 1 gives
// kvd11n1. Export stores subsystems under this key and Withdraw erases by it, so both must build
// it here.
std::string Targets::SubsystemKey(int dg_id, int vd_id) {
  return "kvd" + std::to_string(dg_id) + "n" + std::to_string(vd_id);
}

// Matching is exact and case-sensitive, so "TCP" and an empty string are refused; callers fill in
// their defaults first.
grpc::Status Targets::CheckTransport(const std::string& trans, const std::string& fam,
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

// Writes the map directly, without the gate, the transport checks or an event; a repeated port ID
// replaces the earlier entry.
void Targets::CreatePorts(const std::vector<PortSpec>& ports) {
  for (const PortSpec& p : ports) {
    kvapi::ExportedTarget t;
    t.set_port_id(p.port_id);
    t.mutable_iface_ip()->set_interface(p.interface);
    t.mutable_iface_ip()->set_ip(p.ip);
    t.set_trans_type(p.trans_type);
    t.set_addr_fam(p.addr_fam);
    t.set_srvc_id(p.srvc_id);
    (*config_->mutable_exported_map())[p.port_id] = t;
  }
}

// Scans every port, since no index from VD to ports is kept: the subsystems maps are the record,
// and the exported flag follows from them.
std::vector<int> Targets::PortsOf(int dg_id, int vd_id) const {
  std::vector<int> ports;
  const std::string key = SubsystemKey(dg_id, vd_id);
  for (const auto& [port, t] : config_->exported_map()) {
    if (t.subsystems().count(key)) ports.push_back(port);
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

std::vector<kvapi::ExportedTarget> Targets::ExportsOf(int dg_id, int vd_id) const {
  std::vector<kvapi::ExportedTarget> out;
  const std::string key = SubsystemKey(dg_id, vd_id);
  for (int port : PortsOf(dg_id, vd_id)) {
    // Works on a copy of the port, so dropping the other VDs' subsystems leaves the configuration
    // untouched.
    kvapi::ExportedTarget t = config_->exported_map().at(port);
    // Copied by value because clear() below destroys the entry it comes from.
    kvapi::ExportedTarget::Subsystem sub = t.subsystems().at(key);
    t.mutable_subsystems()->clear();
    (*t.mutable_subsystems())[key] = sub;
    out.push_back(std::move(t));
  }
  return out;
}

// Recomputes the flag from the map instead of being told its value, so a VD still on another port
// stays exported. Must be called after the map has changed; a VD that does not exist is skipped.
void Targets::RefreshExportedFlag(int dg_id, int vd_id) {
  if (kvapi::VirtualDriveConfig* vd = groups_->Vd(dg_id, vd_id))
    vd->set_exported(!PortsOf(dg_id, vd_id).empty());
}

// An unknown port, or a VD not exported there, leaves the map as it is. This neither enters the
// gate nor emits an event: Unexport calls it inside Change and emits its own.
void Targets::Withdraw(int dg_id, int vd_id, int port_id) {
  auto* m = config_->mutable_exported_map();
  auto it = m->find(port_id);
  if (it != m->end()) it->second.mutable_subsystems()->erase(SubsystemKey(dg_id, vd_id));
  RefreshExportedFlag(dg_id, vd_id);
}

grpc::Status Targets::CreatePort(const kvapi::NVMeoFTargetCreateRequest& req,
                                 kvapi::NVMeoFTargetCreateReply* reply) {
  kvapi::ExportedTarget t = req.target();
  if (t.trans_type().empty()) t.set_trans_type("tcp");
  if (t.addr_fam().empty()) t.set_addr_fam("ipv4");
  if (t.srvc_id().empty()) t.set_srvc_id("4420");
  if (auto s = CheckTransport(t.trans_type(), t.addr_fam(), t.srvc_id()); !s.ok()) return s;
  if (t.iface_ip().ip().empty()) return Invalid("The port needs an IP address (iface_ip.ip)");
  if (t.port_id() > 65535)
    return Invalid("Port ID " + std::to_string(t.port_id()) + " out of range (1-65535)");
  t.mutable_subsystems()->clear();  // VDs are exported with NVMeoFTargetExport
  return gate_->Change([&]() -> grpc::Status {
    auto* m = config_->mutable_exported_map();
    // Two ports clash only when IP, service ID and transport all match, so tcp and rdma can share
    // one IP and service ID. Interface and address family are not compared.
    for (const auto& [id, other] : *m) {
      if (other.iface_ip().ip() == t.iface_ip().ip() && other.srvc_id() == t.srvc_id() &&
          other.trans_type() == t.trans_type()) {
        return Exists("Port " + std::to_string(id) + " already listens on " + t.trans_type() + " " +
                      t.iface_ip().ip() + ":" + t.srvc_id());
      }
    }
    // A given ID is used or refused, never replaced by another. With 0 the lowest free ID from 1
    // up is taken: with 1, 2 and 4 in use, 3.
    if (t.port_id() > 0) {
      if (m->count(t.port_id()))
        return Exists("Port " + std::to_string(t.port_id()) + " already exists");
    } else {
      int id = 1;
      while (m->count(id)) ++id;
      t.set_port_id(id);
    }
    (*m)[t.port_id()] = t;
    journal_->Emit(kEvPortCreated, kvapi::EVS_INFO,
                   {{"port_id", std::to_string(t.port_id())},
                    {"trans_type", t.trans_type()},
                    {"ip", t.iface_ip().ip()},
                    {"srvc_id", t.srvc_id()}});
    reply->set_port_id(t.port_id());
    return grpc::Status::OK;
  });
}

grpc::Status Targets::DeletePorts(const kvapi::NVMeoFTargetDeleteRequest& req,
                                  kvapi::NVMeoFTargetDeleteReply* reply) {
  return gate_->Change([&] {
    auto* m = config_->mutable_exported_map();
    // The call returns OK even when a port is refused; each refusal is handed to EachId for that
    // ID alone.
    EachId(req.port_ids(), reply->mutable_failed_port_ids(), [&](int id) {
      auto it = m->find(id);
      if (it == m->end()) return NotFound("Port " + std::to_string(id) + " does not exist");
      if (it->second.subsystems_size() > 0 && !req.force()) {
        return Precondition("Port " + std::to_string(id) + " exports " +
                            std::to_string(it->second.subsystems_size()) +
                            " VD(s); unexport them first or delete with force");
      }
      // The DG and VD numbers are saved first because erase destroys the subsystems. The flags are
      // refreshed only after the erase: PortsOf would otherwise still find the deleted port and
      // leave its VDs marked as exported.
      std::vector<std::pair<int, int>> vds;
      for (const auto& [key, sub] : it->second.subsystems())
        vds.emplace_back(sub.dg_id(), sub.vd_id());
      m->erase(it);
      for (auto [dg, vd] : vds) RefreshExportedFlag(dg, vd);
      journal_->Emit(kEvPortDeleted, kvapi::EVS_INFO, {{"port_id", std::to_string(id)}});
      return grpc::Status::OK;
    });
    return grpc::Status::OK;
  });
}

grpc::Status Targets::ListPorts(const kvapi::NVMeoFTargetListRequest&,
                                kvapi::NVMeoFTargetListReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    // The map has no fixed order; sorting the IDs keeps the list ascending.
    std::vector<int> ids;
    for (const auto& [id, t] : config_->exported_map()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) *reply->add_targets() = config_->exported_map().at(id);
    return grpc::Status::OK;
  });
}

grpc::Status Targets::DescribePorts(const kvapi::NVMeoFTargetDescribeRequest& req,
                                    kvapi::NVMeoFTargetDescribeReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    // Port ID 0 gives an empty list with OK when there are no ports, while an unknown non-zero ID
    // gives NOT_FOUND.
    if (req.port_id() == 0) {  // every port
      std::vector<int> ids;
      for (const auto& [id, t] : config_->exported_map()) ids.push_back(id);
      std::sort(ids.begin(), ids.end());
      for (int id : ids) *reply->add_targets() = config_->exported_map().at(id);
      return grpc::Status::OK;
    }
    auto it = config_->exported_map().find(req.port_id());
    if (it == config_->exported_map().end()) {
      return NotFound("Port " + std::to_string(req.port_id()) + " does not exist");
    }
    *reply->add_targets() = it->second;
    return grpc::Status::OK;
  });
}

}  // namespace sim
