// Handlers: NVMe drives and physical drives.
#include "sim/service.h"

namespace sim {

// The request is ignored and the model is handed the reply alone, so a filter added to the request
// message would have no effect until it is passed on here.
grpc::Status Service::NVMeDriveList(Ctx*, const kvapi::NVMeDriveListRequest*,
                                    kvapi::NVMeDriveListReply* reply) {
  if (auto f = Fault("NVMeDriveList")) return *f;
  return model_->NVMeDriveList(reply);
}

grpc::Status Service::NVMeDriveListPath(Ctx*, const kvapi::NVMeDriveListPathRequest*,
                                        kvapi::NVMeDriveListPathReply* reply) {
  if (auto f = Fault("NVMeDriveListPath")) return *f;
  return model_->NVMeDriveListPath(reply);
}

grpc::Status Service::SCSIDriveList(Ctx*, const kvapi::SCSIDriveListRequest*,
                                    kvapi::SCSIDriveListReply* reply) {
  if (auto f = Fault("SCSIDriveList")) return *f;
  return model_->SCSIDriveList(reply);
}

grpc::Status Service::PhysicalDriveCreate(Ctx*, const kvapi::PhysicalDriveCreateRequest* request,
                                          kvapi::PhysicalDriveCreateReply* reply) {
  // With a fault answered here no drive is created and the reply stays unfilled, so a client that
  // repeats the call does not meet drives left by the first one.
  if (auto f = Fault("PhysicalDriveCreate")) return *f;
  return model_->PhysicalDriveCreate(*request, reply);
}

grpc::Status Service::PhysicalDriveList(Ctx*, const kvapi::PhysicalDriveListRequest* request,
                                        kvapi::PhysicalDriveListReply* reply) {
  if (auto f = Fault("PhysicalDriveList")) return *f;
  return model_->PhysicalDriveList(*request, reply);
}

// Takes no selection from the client, unlike PhysicalDriveList, which hands its request to the
// model.
grpc::Status Service::PhysicalDriveListID(Ctx*, const kvapi::PhysicalDriveListIDRequest*,
                                          kvapi::PhysicalDriveListIDReply* reply) {
  if (auto f = Fault("PhysicalDriveListID")) return *f;
  return model_->PhysicalDriveListID(reply);
}

grpc::Status Service::PhysicalDriveDescribe(Ctx*,
                                            const kvapi::PhysicalDriveDescribeRequest* request,
                                            kvapi::PhysicalDriveDescribeReply* reply) {
  if (auto f = Fault("PhysicalDriveDescribe")) return *f;
  // The request is dereferenced without a null check: gRPC owns both messages and keeps them alive
  // for the length of a synchronous call.
  return model_->PhysicalDriveDescribe(*request, reply);
}

// Deletion hands the model a reply to fill as well as returning a status, so both have to be kept
// when this call is changed.
grpc::Status Service::PhysicalDriveDelete(Ctx*, const kvapi::PhysicalDriveDeleteRequest* request,
                                          kvapi::PhysicalDriveDeleteReply* reply) {
  if (auto f = Fault("PhysicalDriveDelete")) return *f;
  return model_->PhysicalDriveDelete(*request, reply);
}

// Replace and PhysicalDriveEdit report through the status alone; their reply messages go back as
// they came in.
grpc::Status Service::PhysicalDriveReplace(Ctx*, const kvapi::PhysicalDriveReplaceRequest* request,
                                           kvapi::PhysicalDriveReplaceReply*) {
  if (auto f = Fault("PhysicalDriveReplace")) return *f;
  return model_->PhysicalDriveReplace(*request);
}

grpc::Status Service::PhysicalDriveEdit(Ctx*, const kvapi::PhysicalDriveEditRequest* request,
                                        kvapi::PhysicalDriveEditReply*) {
  if (auto f = Fault("PhysicalDriveEdit")) return *f;
  return model_->PhysicalDriveEdit(*request);
}

}  // namespace sim
