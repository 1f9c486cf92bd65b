// The NVMe-drive and physical-drive methods, over the drives and groups parts.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

#include "kavroapi.pb.h"
#include "sim/drives.h"
#include "sim/gate.h"
#include "sim/groups.h"
#include "sim/journal.h"
#include "sim/random.h"

namespace sim {

// Holds five borrowed pointers and no other state, so a copy works on the same drives, groups and
// journal. The outcome comes back as a grpc::Status, and data goes out through the reply pointer
// where there is one.
class DriveMethods {
 public:
  // Everything given must outlive the methods.
  DriveMethods(Gate* gate, Drives* drives, Groups* groups, Journal* journal, Random* random)
      : gate_(gate), drives_(drives), groups_(groups), journal_(journal), random_(random) {}

  grpc::Status NVMeList(kvapi::NVMeDriveListReply* reply);
  grpc::Status NVMePaths(kvapi::NVMeDriveListPathReply* reply);
  grpc::Status ScsiList(kvapi::SCSIDriveListReply* reply);

  grpc::Status Create(const kvapi::PhysicalDriveCreateRequest& req,
                      kvapi::PhysicalDriveCreateReply* reply);
  grpc::Status Delete(const kvapi::PhysicalDriveDeleteRequest& req,
                      kvapi::PhysicalDriveDeleteReply* reply);
  grpc::Status List(const kvapi::PhysicalDriveListRequest& req,
                    kvapi::PhysicalDriveListReply* reply);
  grpc::Status ListIds(kvapi::PhysicalDriveListIDReply* reply);
  grpc::Status Describe(const kvapi::PhysicalDriveDescribeRequest& req,
                        kvapi::PhysicalDriveDescribeReply* reply);
  // Replace and Edit have no reply message, so the status is all the caller gets back.
  grpc::Status Replace(const kvapi::PhysicalDriveReplaceRequest& req);
  grpc::Status Edit(const kvapi::PhysicalDriveEditRequest& req);

 private:
  // A PD's row, with its DG's state and progress.
  kvapi::PhysicalDriveAbstract Abstract(const kvapi::PhysicalDriveConfig& pd) const;
  // Takes the record through a mutable pointer and the new value as text, as EditHotspare does;
  // the status result leaves room to refuse a value.
  grpc::Status EditMarker(kvapi::PhysicalDriveConfig* pd, const std::string& val);
  grpc::Status EditHotspare(kvapi::PhysicalDriveConfig* pd, const std::string& val);

  // Stored as given by the constructor; the implicit destructor deletes none of them.
  Gate* gate_;
  Drives* drives_;
  Groups* groups_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
