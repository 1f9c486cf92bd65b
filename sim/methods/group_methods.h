// The drive-group methods, over the drives, groups and consistency-check parts.
#pragma once

#include <grpcpp/support/status.h>

#include "kavroapi.pb.h"
#include "sim/checks/checks.h"
#include "sim/common/gate.h"
#include "sim/common/random.h"
#include "sim/drives/drives.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"

namespace sim {

class GroupMethods {
 public:
  // Everything given must outlive the methods.
  GroupMethods(Gate* gate, Drives* drives, Groups* groups, Checks* checks, Journal* journal,
               Random* random)
      : gate_(gate),
        drives_(drives),
        groups_(groups),
        checks_(checks),
        journal_(journal),
        random_(random) {}

  // The KavroAPI methods it answers, with the protocol's signature: the
  // service binds them directly.
  grpc::Status Create(const kvapi::DriveGroupCreateRequest& req,
                      kvapi::DriveGroupCreateReply* reply);
  grpc::Status Delete(const kvapi::DriveGroupDeleteRequest& req,
                      kvapi::DriveGroupDeleteReply* reply);
  grpc::Status Edit(const kvapi::DriveGroupEditRequest& req, kvapi::DriveGroupEditReply*);
  grpc::Status List(const kvapi::DriveGroupListRequest& req, kvapi::DriveGroupListReply* reply);
  grpc::Status ListIds(const kvapi::DriveGroupListIDRequest&, kvapi::DriveGroupListIDReply* reply);
  grpc::Status Describe(const kvapi::DriveGroupDescribeRequest& req,
                        kvapi::DriveGroupDescribeReply* reply);

 private:
  // A DG's row, with its progress and check state.
  kvapi::DriveGroupAbstract Abstract(const kvapi::DriveGroupConfig& dg) const;

  Gate* gate_;
  Drives* drives_;
  Groups* groups_;
  Checks* checks_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
