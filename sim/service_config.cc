// Handlers: Global configuration, events and consistency check.
#include "sim/service.h"

namespace sim {

// The reply parameter is unnamed because nothing is written to it: the returned status alone tells
// the client whether the edit was taken.
grpc::Status Service::ConfigEdit(Ctx*, const kvapi::ConfigEditRequest* request,
                                 kvapi::ConfigEditReply*) {
  // The fault check stands before the model call, so an injected status leaves the configuration
  // untouched. The other way round, a client could be told of a failure although its edit had
  // taken effect.
  if (auto f = Fault("ConfigEdit")) return *f;
  return model_->ConfigEdit(*request);
}

grpc::Status Service::ConfigDescribe(Ctx*, const kvapi::ConfigDescribeRequest* request,
                                     kvapi::ConfigDescribeReply* reply) {
  if (auto f = Fault("ConfigDescribe")) return *f;
  // The model gets the reply by pointer and fills it in place, while its status goes back to gRPC
  // unchanged.
  return model_->ConfigDescribe(*request, reply);
}

grpc::Status Service::ConfigDelete(Ctx*, const kvapi::ConfigDeleteRequest* request,
                                   kvapi::ConfigDeleteReply*) {
  if (auto f = Fault("ConfigDelete")) return *f;
  return model_->ConfigDelete(*request);
}

grpc::Status Service::EventList(Ctx*, const kvapi::EventListRequest* request,
                                kvapi::EventListReply* reply) {
  if (auto f = Fault("EventList")) return *f;
  return model_->EventList(*request, reply);
}

grpc::Status Service::EventDelete(Ctx*, const kvapi::EventDeleteRequest* request, kvapi::Void*) {
  // The text must match the method's own name. The fault lookup has nothing else to go by, and a
  // mistyped name would still compile.
  if (auto f = Fault("EventDelete")) return *f;
  return model_->EventDelete(*request);
}

// The request is left unread, so no field in it can narrow the result.
grpc::Status Service::EventJson(Ctx*, const kvapi::EventJsonRequest*,
                                kvapi::EventJsonReply* reply) {
  if (auto f = Fault("EventJson")) return *f;
  return model_->EventJson(reply);
}

grpc::Status Service::CCSetScheduleMode(Ctx*, const kvapi::CCSetScheduleModeRequest* request,
                                        kvapi::Void*) {
  if (auto f = Fault("CCSetScheduleMode")) return *f;
  return model_->CCSetScheduleMode(*request);
}

grpc::Status Service::CCSetPolicy(Ctx*, const kvapi::CCSetPolicyRequest* request, kvapi::Void*) {
  if (auto f = Fault("CCSetPolicy")) return *f;
  return model_->CCSetPolicy(*request);
}

grpc::Status Service::CCSetExcludedDGs(Ctx*, const kvapi::CCSetExcludedDGsRequest* request,
                                       kvapi::Void*) {
  if (auto f = Fault("CCSetExcludedDGs")) return *f;
  return model_->CCSetExcludedDGs(*request);
}

grpc::Status Service::CCDescribe(Ctx*, const kvapi::Void*, kvapi::CCDescribeReply* reply) {
  if (auto f = Fault("CCDescribe")) return *f;
  return model_->CCDescribe(reply);
}

grpc::Status Service::CCStartManualTask(Ctx*, const kvapi::CCStartManualTaskRequest* request,
                                        kvapi::Void*) {
  if (auto f = Fault("CCStartManualTask")) return *f;
  return model_->CCStartManualTask(*request);
}

// Nothing is passed in either direction: finding the current task, and deciding what to answer
// when there is none, falls to the model.
grpc::Status Service::CCStopCurrentTask(Ctx*, const kvapi::Void*, kvapi::Void*) {
  if (auto f = Fault("CCStopCurrentTask")) return *f;
  return model_->CCStopCurrentTask();
}

}  // namespace sim
