// The drive-group methods, over the drives, groups and consistency-check parts.
#pragma once

#include <grpcpp/support/status.h>

#include "kavroapi.pb.h"
#include "sim/checks.h"
#include "sim/drives.h"
#include "sim/gate.h"
#include "sim/groups.h"
#include "sim/journal.h"
#include "sim/random.h"

namespace sim {

// Answers the drive-group calls by working on parts it does not own. It keeps no data of its own
// beyond the pointers, so one call sees what another did only through those parts.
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

  grpc::Status Create(const kvapi::DriveGroupCreateRequest& req,
                      kvapi::DriveGroupCreateReply* reply);
  grpc::Status Delete(const kvapi::DriveGroupDeleteRequest& req,
                      kvapi::DriveGroupDeleteReply* reply);
  // Has no reply parameter, unlike Create and Delete: the status is the whole result.
  grpc::Status Edit(const kvapi::DriveGroupEditRequest& req);
  grpc::Status List(const kvapi::DriveGroupListRequest& req, kvapi::DriveGroupListReply* reply);
  // Takes no request, so the caller cannot narrow the list.
  grpc::Status ListIds(kvapi::DriveGroupListIDReply* reply);
  grpc::Status Describe(const kvapi::DriveGroupDescribeRequest& req,
                        kvapi::DriveGroupDescribeReply* reply);

 private:
  // A DG's row, with its progress and check state.
  kvapi::DriveGroupAbstract Abstract(const kvapi::DriveGroupConfig& dg) const;

  // Borrowed pointers, set once by the constructor; nothing here frees them.
  Gate* gate_;
  Drives* drives_;
  Groups* groups_;
  Checks* checks_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
