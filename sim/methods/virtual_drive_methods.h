// The virtual-drive methods, over the groups, targets and consistency-check parts.
#pragma once

#include <grpcpp/support/status.h>

#include "kavroapi.pb.h"
#include "sim/checks/checks.h"
#include "sim/common/gate.h"
#include "sim/common/random.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"
#include "sim/targets/targets.h"

namespace sim {

class VirtualDriveMethods {
 public:
  // Everything given must outlive the methods.
  VirtualDriveMethods(Gate* gate, Groups* groups, Targets* targets, Checks* checks,
                      Journal* journal, Random* random)
      : gate_(gate),
        groups_(groups),
        targets_(targets),
        checks_(checks),
        journal_(journal),
        random_(random) {}

  // The KavroAPI methods it answers, with the protocol's signature: the
  // service binds them directly.
  grpc::Status Create(const kvapi::VirtualDriveCreateRequest& req,
                      kvapi::VirtualDriveCreateReply* reply);
  grpc::Status Delete(const kvapi::VirtualDriveDeleteRequest& req,
                      kvapi::VirtualDriveDeleteReply* reply);
  grpc::Status Edit(const kvapi::VirtualDriveEditRequest& req, kvapi::VirtualDriveEditReply*);
  grpc::Status List(const kvapi::VirtualDriveListRequest& req, kvapi::VirtualDriveListReply* reply);
  grpc::Status ListIds(const kvapi::VirtualDriveListIDRequest& req,
                       kvapi::VirtualDriveListIDReply* reply);
  grpc::Status Describe(const kvapi::VirtualDriveDescribeRequest& req,
                        kvapi::VirtualDriveDescribeReply* reply);

 private:
  // Create's steps: the DG can take a new VD now, and the VD made at the
  // extent chosen.
  grpc::Status CheckTakesVds(const kvapi::DriveGroupConfig& dg) const;
  void AddVd(const kvapi::VirtualDriveCreateRequest& req, kvapi::DriveGroupConfig* dg, int vd_id,
             uint64_t offset, uint64_t blocks);

  Gate* gate_;
  Groups* groups_;
  Targets* targets_;
  Checks* checks_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
