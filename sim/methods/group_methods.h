// The drive-group methods, over the drives, groups and consistency-check parts.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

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
  // Create's steps: the requested PDs can form a DG (*member_blocks: the
  // smallest usable size among them), and the new DG dg_id made of them.
  grpc::Status CheckNewMembers(const kvapi::DriveGroupCreateRequest& req,
                               uint64_t* member_blocks) const;
  void AddDg(const kvapi::DriveGroupCreateRequest& req, int dg_id, uint64_t member_blocks);
  // Edit's steps, one per attribute (group_edit.cc), and the state word
  // their refusals name.
  grpc::Status EditSpeed(kvapi::DriveGroupConfig* dg, const std::string& val);
  grpc::Status EditLocating(kvapi::DriveGroupConfig* dg, const std::string& val);
  grpc::Status EditRescueMode(kvapi::DriveGroupConfig* dg, const std::string& val);
  grpc::Status EditMarker(kvapi::DriveGroupConfig* dg, const std::string& val);
  std::string StateWord(const kvapi::DriveGroupConfig& dg) const;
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
