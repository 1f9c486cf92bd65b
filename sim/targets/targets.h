// The NVMe-oF part of the model: the host's ports with the VDs exported on
// them (exported_map), the remote targets it is connected to (target_map),
// and their methods.
#pragma once

#include <grpcpp/support/status.h>

#include <string>
#include <vector>

#include "kavroapi.pb.h"
#include "sim/common/gate.h"
#include "sim/common/random.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"
#include "sim/store/inventory.h"

namespace sim {

class Targets {
 public:
  // Everything given must outlive the part.
  Targets(Gate* gate, kvapi::KavroConfig* config, Groups* groups, Journal* journal, Random* random)
      : gate_(gate), config_(config), groups_(groups), journal_(journal), random_(random) {}

  // A new state's ports.
  void CreatePorts(const std::vector<PortSpec>& ports);

  // The ports a VD is exported on (ascending), and those ports as a VD
  // describes them: with that VD's subsystem only.
  std::vector<int> PortsOf(int dg_id, int vd_id) const;
  std::vector<kvapi::ExportedTarget> ExportsOf(int dg_id, int vd_id) const;
  // Takes a VD off one port.
  void Withdraw(int dg_id, int vd_id, int port_id);

  // The KavroAPI methods it answers, with the protocol's signature: the
  // service binds them directly.
  grpc::Status CreatePort(const kvapi::NVMeoFTargetCreateRequest& req,
                          kvapi::NVMeoFTargetCreateReply* reply);
  grpc::Status DeletePorts(const kvapi::NVMeoFTargetDeleteRequest& req,
                           kvapi::NVMeoFTargetDeleteReply* reply);
  grpc::Status ListPorts(const kvapi::NVMeoFTargetListRequest&,
                         kvapi::NVMeoFTargetListReply* reply);
  grpc::Status DescribePorts(const kvapi::NVMeoFTargetDescribeRequest& req,
                             kvapi::NVMeoFTargetDescribeReply* reply);
  grpc::Status Export(const kvapi::NVMeoFTargetExportRequest& req,
                      kvapi::NVMeoFTargetExportReply* reply);
  grpc::Status Unexport(const kvapi::NVMeoFTargetUnexportRequest& req,
                        kvapi::NVMeoFTargetUnexportReply* reply);

  grpc::Status Connect(const kvapi::RemoteTargetConnectRequest& req,
                       kvapi::RemoteTargetConnectReply* reply);
  grpc::Status Disconnect(const kvapi::RemoteTargetDisconnectRequest& req,
                          kvapi::RemoteTargetDisconnectReply* reply);
  grpc::Status ListRemote(const kvapi::RemoteTargetListRequest&,
                          kvapi::RemoteTargetListReply* reply);

 private:
  // A VD's subsystem name on a port ("kvd0n1").
  static std::string SubsystemKey(int dg_id, int vd_id);
  // tcp or rdma, ipv4 or ipv6, a port number as service ID.
  static grpc::Status CheckTransport(const std::string& trans, const std::string& fam,
                                     const std::string& srvc);
  void RefreshExportedFlag(int dg_id, int vd_id);

  Gate* gate_;
  kvapi::KavroConfig* config_;
  Groups* groups_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
