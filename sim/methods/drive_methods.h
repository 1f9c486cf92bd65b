// The NVMe-drive and physical-drive methods, over the drives and groups parts.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

#include "kavroapi.pb.h"
#include "sim/common/gate.h"
#include "sim/common/random.h"
#include "sim/drives/drives.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"

namespace sim {

class DriveMethods {
 public:
  // Everything given must outlive the methods.
  DriveMethods(Gate* gate, Drives* drives, Groups* groups, Journal* journal, Random* random)
      : gate_(gate), drives_(drives), groups_(groups), journal_(journal), random_(random) {}

  // The KavroAPI methods it answers, with the protocol's signature: the
  // service binds them directly.
  grpc::Status NVMeList(const kvapi::NVMeDriveListRequest&, kvapi::NVMeDriveListReply* reply);
  grpc::Status NVMePaths(const kvapi::NVMeDriveListPathRequest&,
                         kvapi::NVMeDriveListPathReply* reply);
  grpc::Status ScsiList(const kvapi::SCSIDriveListRequest&, kvapi::SCSIDriveListReply* reply);

  grpc::Status Create(const kvapi::PhysicalDriveCreateRequest& req,
                      kvapi::PhysicalDriveCreateReply* reply);
  grpc::Status Delete(const kvapi::PhysicalDriveDeleteRequest& req,
                      kvapi::PhysicalDriveDeleteReply* reply);
  grpc::Status List(const kvapi::PhysicalDriveListRequest& req,
                    kvapi::PhysicalDriveListReply* reply);
  grpc::Status ListIds(const kvapi::PhysicalDriveListIDRequest&,
                       kvapi::PhysicalDriveListIDReply* reply);
  grpc::Status Describe(const kvapi::PhysicalDriveDescribeRequest& req,
                        kvapi::PhysicalDriveDescribeReply* reply);
  grpc::Status Replace(const kvapi::PhysicalDriveReplaceRequest& req,
                       kvapi::PhysicalDriveReplaceReply*);
  grpc::Status Edit(const kvapi::PhysicalDriveEditRequest& req, kvapi::PhysicalDriveEditReply*);

 private:
  // Create's steps for one device: it can become a PD, its PD ID (the one
  // asked for in *id, or the lowest free one when that is -1), the new PD.
  grpc::Status CheckNewPd(const kvapi::PhysicalDriveCreateRequest& req, const Drive& d,
                          const std::string& name) const;
  grpc::Status AllocatePdId(int* id) const;
  void AddPd(const kvapi::PhysicalDriveCreateRequest& req, const Drive& d, int id);
  // A PD's row, with its DG's state and progress.
  kvapi::PhysicalDriveAbstract Abstract(const kvapi::PhysicalDriveConfig& pd) const;
  grpc::Status EditMarker(kvapi::PhysicalDriveConfig* pd, const std::string& val);
  grpc::Status EditHotspare(kvapi::PhysicalDriveConfig* pd, const std::string& val);

  Gate* gate_;
  Drives* drives_;
  Groups* groups_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
