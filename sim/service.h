// The simulated management service: every KavroAPI method, answered from the
// model. Each handler first asks the fault rules (--fault) whether to answer
// otherwise, then calls the model, which is thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kavroapi.grpc.pb.h"
#include "sim/faults.h"
#include "sim/model.h"

namespace sim {

// Copied into the service when it is built, so changing the caller's copy later has no effect. A
// default-constructed value gives the normal answers.
struct ServiceOptions {
  // By default the seed comes back XORed with kvshared::kLivenessMask. A client that knows the
  // mask can undo this, since XOR with the same value twice restores the seed, and so can tell
  // this service from a listener that merely echoes.
  bool ping_echo = false;  // answer Ping with the seed unchanged (a foreign listener)
};

// Derives from the generated synchronous service, so gRPC calls the handlers from its own threads
// and several may run at the same time. A handler therefore keeps its working data within the call
// and leaves shared state to the model. The server must have stopped before this object is
// destroyed, because gRPC keeps a plain pointer to a registered service.
class Service final : public kvapi::KavroAPI::Service {
 public:
  // model must outlive the service; faults may be null (no rules).
  Service(ServiceOptions options, Model* model, const Faults* faults);
  // A service over its own in-memory model with the default 8 drives.
  explicit Service(ServiceOptions options);
  // Frees a model and clock only when the service made them itself; a model passed to the first
  // constructor is left alone.
  ~Service() override;

  using Ctx = grpc::ServerContext;

  // Here as in the other handlers, gRPC owns the request and the reply, so neither pointer may be
  // kept after the return. The reply reaches the client only with an OK status; with an error,
  // fields already filled in are dropped.
  grpc::Status Version(Ctx*, const kvapi::VersionRequest*, kvapi::VersionReply*) override;
  grpc::Status Ping(Ctx*, const kvapi::PingRequest*, kvapi::PingReply*) override;
  grpc::Status ServiceStatus(Ctx*, const kvapi::ServiceStatusRequest*,
                             kvapi::ServiceStatusReply*) override;

  // The method names matter beyond C++: a fault rule selects a method by exactly this spelling,
  // and Faults::Add refuses a name that the KavroAPI descriptor lacks. Renaming a method in the
  // protocol therefore also breaks the rules written for it.
  grpc::Status NVMeDriveList(Ctx*, const kvapi::NVMeDriveListRequest*,
                             kvapi::NVMeDriveListReply*) override;
  grpc::Status NVMeDriveListPath(Ctx*, const kvapi::NVMeDriveListPathRequest*,
                                 kvapi::NVMeDriveListPathReply*) override;
  grpc::Status SCSIDriveList(Ctx*, const kvapi::SCSIDriveListRequest*,
                             kvapi::SCSIDriveListReply*) override;

  grpc::Status PhysicalDriveCreate(Ctx*, const kvapi::PhysicalDriveCreateRequest*,
                                   kvapi::PhysicalDriveCreateReply*) override;
  grpc::Status PhysicalDriveList(Ctx*, const kvapi::PhysicalDriveListRequest*,
                                 kvapi::PhysicalDriveListReply*) override;
  grpc::Status PhysicalDriveListID(Ctx*, const kvapi::PhysicalDriveListIDRequest*,
                                   kvapi::PhysicalDriveListIDReply*) override;
  grpc::Status PhysicalDriveDescribe(Ctx*, const kvapi::PhysicalDriveDescribeRequest*,
                                     kvapi::PhysicalDriveDescribeReply*) override;
  grpc::Status PhysicalDriveDelete(Ctx*, const kvapi::PhysicalDriveDeleteRequest*,
                                   kvapi::PhysicalDriveDeleteReply*) override;
  grpc::Status PhysicalDriveReplace(Ctx*, const kvapi::PhysicalDriveReplaceRequest*,
                                    kvapi::PhysicalDriveReplaceReply*) override;
  grpc::Status PhysicalDriveEdit(Ctx*, const kvapi::PhysicalDriveEditRequest*,
                                 kvapi::PhysicalDriveEditReply*) override;

  grpc::Status DriveGroupCreate(Ctx*, const kvapi::DriveGroupCreateRequest*,
                                kvapi::DriveGroupCreateReply*) override;
  grpc::Status DriveGroupEdit(Ctx*, const kvapi::DriveGroupEditRequest*,
                              kvapi::DriveGroupEditReply*) override;
  grpc::Status DriveGroupList(Ctx*, const kvapi::DriveGroupListRequest*,
                              kvapi::DriveGroupListReply*) override;
  grpc::Status DriveGroupListID(Ctx*, const kvapi::DriveGroupListIDRequest*,
                                kvapi::DriveGroupListIDReply*) override;
  grpc::Status DriveGroupDescribe(Ctx*, const kvapi::DriveGroupDescribeRequest*,
                                  kvapi::DriveGroupDescribeReply*) override;
  grpc::Status DriveGroupDelete(Ctx*, const kvapi::DriveGroupDeleteRequest*,
                                kvapi::DriveGroupDeleteReply*) override;

  grpc::Status VirtualDriveCreate(Ctx*, const kvapi::VirtualDriveCreateRequest*,
                                  kvapi::VirtualDriveCreateReply*) override;
  grpc::Status VirtualDriveEdit(Ctx*, const kvapi::VirtualDriveEditRequest*,
                                kvapi::VirtualDriveEditReply*) override;
  grpc::Status VirtualDriveList(Ctx*, const kvapi::VirtualDriveListRequest*,
                                kvapi::VirtualDriveListReply*) override;
  grpc::Status VirtualDriveListID(Ctx*, const kvapi::VirtualDriveListIDRequest*,
                                  kvapi::VirtualDriveListIDReply*) override;
  grpc::Status VirtualDriveDescribe(Ctx*, const kvapi::VirtualDriveDescribeRequest*,
                                    kvapi::VirtualDriveDescribeReply*) override;
  grpc::Status VirtualDriveDelete(Ctx*, const kvapi::VirtualDriveDeleteRequest*,
                                  kvapi::VirtualDriveDeleteReply*) override;

  grpc::Status NVMeoFTargetCreate(Ctx*, const kvapi::NVMeoFTargetCreateRequest*,
                                  kvapi::NVMeoFTargetCreateReply*) override;
  grpc::Status NVMeoFTargetDelete(Ctx*, const kvapi::NVMeoFTargetDeleteRequest*,
                                  kvapi::NVMeoFTargetDeleteReply*) override;
  grpc::Status RemoteTargetConnect(Ctx*, const kvapi::RemoteTargetConnectRequest*,
                                   kvapi::RemoteTargetConnectReply*) override;
  grpc::Status RemoteTargetDisconnect(Ctx*, const kvapi::RemoteTargetDisconnectRequest*,
                                      kvapi::RemoteTargetDisconnectReply*) override;
  grpc::Status RemoteTargetList(Ctx*, const kvapi::RemoteTargetListRequest*,
                                kvapi::RemoteTargetListReply*) override;
  grpc::Status NVMeoFTargetExport(Ctx*, const kvapi::NVMeoFTargetExportRequest*,
                                  kvapi::NVMeoFTargetExportReply*) override;
  grpc::Status NVMeoFTargetUnexport(Ctx*, const kvapi::NVMeoFTargetUnexportRequest*,
                                    kvapi::NVMeoFTargetUnexportReply*) override;
  grpc::Status NVMeoFTargetList(Ctx*, const kvapi::NVMeoFTargetListRequest*,
                                kvapi::NVMeoFTargetListReply*) override;
  grpc::Status NVMeoFTargetDescribe(Ctx*, const kvapi::NVMeoFTargetDescribeRequest*,
                                    kvapi::NVMeoFTargetDescribeReply*) override;

  grpc::Status ConfigEdit(Ctx*, const kvapi::ConfigEditRequest*, kvapi::ConfigEditReply*) override;
  grpc::Status ConfigDescribe(Ctx*, const kvapi::ConfigDescribeRequest*,
                              kvapi::ConfigDescribeReply*) override;
  grpc::Status ConfigDelete(Ctx*, const kvapi::ConfigDeleteRequest*,
                            kvapi::ConfigDeleteReply*) override;

  grpc::Status EventList(Ctx*, const kvapi::EventListRequest*, kvapi::EventListReply*) override;
  // The reply is a Void, so the status is what tells the client whether the call succeeded; a
  // refusal has to be reported there.
  grpc::Status EventDelete(Ctx*, const kvapi::EventDeleteRequest*, kvapi::Void*) override;
  grpc::Status EventJson(Ctx*, const kvapi::EventJsonRequest*, kvapi::EventJsonReply*) override;

  grpc::Status CCSetScheduleMode(Ctx*, const kvapi::CCSetScheduleModeRequest*,
                                 kvapi::Void*) override;
  grpc::Status CCSetPolicy(Ctx*, const kvapi::CCSetPolicyRequest*, kvapi::Void*) override;
  grpc::Status CCSetExcludedDGs(Ctx*, const kvapi::CCSetExcludedDGsRequest*, kvapi::Void*) override;
  grpc::Status CCDescribe(Ctx*, const kvapi::Void*, kvapi::CCDescribeReply*) override;
  grpc::Status CCStartManualTask(Ctx*, const kvapi::CCStartManualTaskRequest*,
                                 kvapi::Void*) override;
  grpc::Status CCStopCurrentTask(Ctx*, const kvapi::Void*, kvapi::Void*) override;

 private:
  // The status a fault rule answers instead, if any (after its delay).
  std::optional<grpc::Status> Fault(const char* method) const;

  // Set by the constructor and only read afterwards, so concurrent handlers need no lock for it.
  ServiceOptions options_;
  // Null when the caller supplied the model. It must stay declared before owned_model_: members
  // are destroyed in reverse order, so the model, which was given a plain pointer to this clock,
  // goes first. With the two swapped, the model would outlive its clock.
  std::unique_ptr<Clock> owned_clock_;
  // Null when the caller supplied the model. This member only holds ownership; calls go through
  // model_, which is set in both cases.
  std::unique_ptr<Model> owned_model_;
  // Either the caller's model or owned_model_.get(), so the code that answers calls need not know
  // which. Nothing is deleted through this pointer.
  Model* model_;
  // Not owned; null makes Fault return nothing at once. When set, it must outlive the service.
  // Concurrent calls read the rules without a lock, so each Faults::Add must be finished before
  // the server starts to answer.
  const Faults* faults_;
};

// The simulator's version text, also printed by -v.
std::string SimulatorVersion();

}  // namespace sim
