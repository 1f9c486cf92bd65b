// Handlers: NVMe-oF targets.
#include "sim/service.h"

namespace sim {

// Creating a target and exporting through it are separate calls with separate fault names, so a
// rule can fail one step of a client's sequence and let the others through.
grpc::Status Service::NVMeoFTargetCreate(Ctx*, const kvapi::NVMeoFTargetCreateRequest* request,
                                         kvapi::NVMeoFTargetCreateReply* reply) {
  if (auto f = Fault("NVMeoFTargetCreate")) return *f;
  return model_->NVMeoFTargetCreate(*request, reply);
}

grpc::Status Service::NVMeoFTargetDelete(Ctx*, const kvapi::NVMeoFTargetDeleteRequest* request,
                                         kvapi::NVMeoFTargetDeleteReply* reply) {
  // An injected status skips the deletion, so the target can still be listed and described
  // afterwards as far as this call is concerned.
  if (auto f = Fault("NVMeoFTargetDelete")) return *f;
  return model_->NVMeoFTargetDelete(*request, reply);
}

grpc::Status Service::RemoteTargetConnect(Ctx*, const kvapi::RemoteTargetConnectRequest* request,
                                          kvapi::RemoteTargetConnectReply* reply) {
  // The check precedes any work on the connection: with a fault the model does not learn of the
  // attempt.
  if (auto f = Fault("RemoteTargetConnect")) return *f;
  return model_->RemoteTargetConnect(*request, reply);
}

grpc::Status Service::RemoteTargetDisconnect(Ctx*,
                                             const kvapi::RemoteTargetDisconnectRequest* request,
                                             kvapi::RemoteTargetDisconnectReply* reply) {
  if (auto f = Fault("RemoteTargetDisconnect")) return *f;
  return model_->RemoteTargetDisconnect(*request, reply);
}

// No request field is read, so the client cannot restrict the list.
grpc::Status Service::RemoteTargetList(Ctx*, const kvapi::RemoteTargetListRequest*,
                                       kvapi::RemoteTargetListReply* reply) {
  if (auto f = Fault("RemoteTargetList")) return *f;
  return model_->RemoteTargetList(reply);
}

grpc::Status Service::NVMeoFTargetExport(Ctx*, const kvapi::NVMeoFTargetExportRequest* request,
                                         kvapi::NVMeoFTargetExportReply* reply) {
  if (auto f = Fault("NVMeoFTargetExport")) return *f;
  return model_->NVMeoFTargetExport(*request, reply);
}

// Mirrors NVMeoFTargetExport in form, but the handler does not check that an export came first;
// that order is left to the model to judge.
grpc::Status Service::NVMeoFTargetUnexport(Ctx*, const kvapi::NVMeoFTargetUnexportRequest* request,
                                           kvapi::NVMeoFTargetUnexportReply* reply) {
  if (auto f = Fault("NVMeoFTargetUnexport")) return *f;
  return model_->NVMeoFTargetUnexport(*request, reply);
}

grpc::Status Service::NVMeoFTargetList(Ctx*, const kvapi::NVMeoFTargetListRequest*,
                                       kvapi::NVMeoFTargetListReply* reply) {
  if (auto f = Fault("NVMeoFTargetList")) return *f;
  return model_->NVMeoFTargetList(reply);
}

// Unlike NVMeoFTargetList, this passes the request on, since the model needs it to know which
// target is meant.
grpc::Status Service::NVMeoFTargetDescribe(Ctx*, const kvapi::NVMeoFTargetDescribeRequest* request,
                                           kvapi::NVMeoFTargetDescribeReply* reply) {
  if (auto f = Fault("NVMeoFTargetDescribe")) return *f;
  return model_->NVMeoFTargetDescribe(*request, reply);
}

}  // namespace sim
