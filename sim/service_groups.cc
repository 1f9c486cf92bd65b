// Handlers: Drive groups and virtual drives.
#include "sim/service.h"

namespace sim {

// The handler does no checking of its own. Whatever the request holds reaches the model as sent,
// and a refusal comes back as the model's status.
grpc::Status Service::DriveGroupCreate(Ctx*, const kvapi::DriveGroupCreateRequest* request,
                                       kvapi::DriveGroupCreateReply* reply) {
  if (auto f = Fault("DriveGroupCreate")) return *f;
  return model_->DriveGroupCreate(*request, reply);
}

// The model is not given the reply, so a field added to the edit reply would stay at its default
// until the model call is extended to take it.
grpc::Status Service::DriveGroupEdit(Ctx*, const kvapi::DriveGroupEditRequest* request,
                                     kvapi::DriveGroupEditReply*) {
  if (auto f = Fault("DriveGroupEdit")) return *f;
  return model_->DriveGroupEdit(*request);
}

grpc::Status Service::DriveGroupList(Ctx*, const kvapi::DriveGroupListRequest* request,
                                     kvapi::DriveGroupListReply* reply) {
  if (auto f = Fault("DriveGroupList")) return *f;
  return model_->DriveGroupList(*request, reply);
}

// Lists without looking at the request, whereas VirtualDriveListID below passes its request on;
// the two are not interchangeable patterns when a handler is copied.
grpc::Status Service::DriveGroupListID(Ctx*, const kvapi::DriveGroupListIDRequest*,
                                       kvapi::DriveGroupListIDReply* reply) {
  if (auto f = Fault("DriveGroupListID")) return *f;
  return model_->DriveGroupListID(reply);
}

grpc::Status Service::DriveGroupDescribe(Ctx*, const kvapi::DriveGroupDescribeRequest* request,
                                         kvapi::DriveGroupDescribeReply* reply) {
  if (auto f = Fault("DriveGroupDescribe")) return *f;
  return model_->DriveGroupDescribe(*request, reply);
}

grpc::Status Service::DriveGroupDelete(Ctx*, const kvapi::DriveGroupDeleteRequest* request,
                                       kvapi::DriveGroupDeleteReply* reply) {
  // Returning here keeps the group in place. A rule for this name does not cover
  // VirtualDriveDelete, which looks itself up under its own name.
  if (auto f = Fault("DriveGroupDelete")) return *f;
  return model_->DriveGroupDelete(*request, reply);
}

grpc::Status Service::VirtualDriveCreate(Ctx*, const kvapi::VirtualDriveCreateRequest* request,
                                         kvapi::VirtualDriveCreateReply* reply) {
  // The optional is tested for presence, not for the kind of status in it: a rule that yields an
  // OK status would also end the call here, with no drive created.
  if (auto f = Fault("VirtualDriveCreate")) return *f;
  return model_->VirtualDriveCreate(*request, reply);
}

grpc::Status Service::VirtualDriveEdit(Ctx*, const kvapi::VirtualDriveEditRequest* request,
                                       kvapi::VirtualDriveEditReply*) {
  if (auto f = Fault("VirtualDriveEdit")) return *f;
  return model_->VirtualDriveEdit(*request);
}

grpc::Status Service::VirtualDriveList(Ctx*, const kvapi::VirtualDriveListRequest* request,
                                       kvapi::VirtualDriveListReply* reply) {
  if (auto f = Fault("VirtualDriveList")) return *f;
  return model_->VirtualDriveList(*request, reply);
}

// The request goes to the model here, so what it selects is decided there and not in this handler.
grpc::Status Service::VirtualDriveListID(Ctx*, const kvapi::VirtualDriveListIDRequest* request,
                                         kvapi::VirtualDriveListIDReply* reply) {
  if (auto f = Fault("VirtualDriveListID")) return *f;
  return model_->VirtualDriveListID(*request, reply);
}

grpc::Status Service::VirtualDriveDescribe(Ctx*, const kvapi::VirtualDriveDescribeRequest* request,
                                           kvapi::VirtualDriveDescribeReply* reply) {
  if (auto f = Fault("VirtualDriveDescribe")) return *f;
  return model_->VirtualDriveDescribe(*request, reply);
}

grpc::Status Service::VirtualDriveDelete(Ctx*, const kvapi::VirtualDriveDeleteRequest* request,
                                         kvapi::VirtualDriveDeleteReply* reply) {
  if (auto f = Fault("VirtualDriveDelete")) return *f;
  // The reply is filled by the model during this call, before the status is returned, so nothing
  // may be deferred past the return: the message belongs to gRPC.
  return model_->VirtualDriveDelete(*request, reply);
}

}  // namespace sim
