// Remote NVMe-oF targets: recorded connections, which add no drives.
#include <algorithm>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"
#include "sim/targets/targets.h"

namespace sim {

grpc::Status Targets::Connect(const kvapi::RemoteTargetConnectRequest& req,
                              kvapi::RemoteTargetConnectReply* reply) {
  // Defaults are filled in before the checks and the duplicate search, so a request without a
  // service ID matches an existing connection to 4420. The transport type has no default here:
  // CheckTransport refuses an empty one.
  std::string fam = req.addr_fam().empty() ? "ipv4" : req.addr_fam();
  std::string srvc = req.srvc_id().empty() ? "4420" : req.srvc_id();
  if (auto s = CheckTransport(req.trans_type(), fam, srvc); !s.ok()) return s;
  if (req.trans_addr().empty()) return Invalid("No target address given (trans_addr)");
  return gate_->Change([&]() -> grpc::Status {
    auto* m = config_->mutable_target_map();
    // A connection is identified by transport, address and service ID; the address family is not
    // compared.
    for (const auto& [id, t] : *m) {
      if (t.trans_type() == req.trans_type() && t.trans_addr() == req.trans_addr() &&
          t.srvc_id() == srvc) {
        return Exists("Already connected to " + req.trans_addr() + ":" + srvc + " as target " +
                      std::to_string(id));
      }
    }
    // Takes the lowest free ID from 0 up: with 0, 1 and 3 in use the new target gets 2, and an ID
    // freed by Disconnect can be given out again.
    int id = 0;
    while (m->count(id)) ++id;
    kvapi::NVMeoFTarget t;
    t.set_target_id(id);
    t.set_trans_type(req.trans_type());
    t.set_trans_addr(req.trans_addr());
    t.set_addr_fam(fam);
    t.set_srvc_id(srvc);
    t.set_uuid(random_->Uuid());
    (*m)[id] = t;
    journal_->Emit(kEvRemoteConnected, kvapi::EVS_INFO,
                   {{"target_id", std::to_string(id)},
                    {"trans_type", req.trans_type()},
                    {"trans_addr", req.trans_addr()},
                    {"srvc_id", srvc}});
    reply->set_target_id(id);
    return grpc::Status::OK;
  });
}

grpc::Status Targets::Disconnect(const kvapi::RemoteTargetDisconnectRequest& req,
                                 kvapi::RemoteTargetDisconnectReply* reply) {
  return gate_->Change([&] {
    // A missing target yields NOT_FOUND for its own ID while the call still returns OK, so callers
    // must look at failed_target_ids.
    EachId(req.target_ids(), reply->mutable_failed_target_ids(), [&](uint32_t id) {
      if (!config_->target_map().count(static_cast<int>(id))) {
        return NotFound("Remote target " + std::to_string(id) + " does not exist");
      }
      config_->mutable_target_map()->erase(static_cast<int>(id));
      journal_->Emit(kEvRemoteDisconnected, kvapi::EVS_INFO, {{"target_id", std::to_string(id)}});
      return grpc::Status::OK;
    });
    return grpc::Status::OK;
  });
}

grpc::Status Targets::ListRemote(const kvapi::RemoteTargetListRequest&,
                                 kvapi::RemoteTargetListReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    // Map order is unspecified, so the targets are added by sorted ID to give the same list each
    // time.
    std::vector<int> ids;
    for (const auto& [id, t] : config_->target_map()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) *reply->add_targets() = config_->target_map().at(id);
    return grpc::Status::OK;
  });
}

}  // namespace sim
