// The model's methods, each answered by the part it belongs to.
#include "sim/model.h"

namespace sim {

// Routes the model's calls to the member object that answers for each area: drives, drive groups,
// volumes, targets, settings, the event journal and the checks. Requests and reply pointers are
// handed on untouched, and the part's status goes back to the caller unchanged. These bodies take
// no lock, call no Tick() and check no argument, so a change to such behaviour belongs in the part
// and not here. The parts are members of the model, so state that one keeps lasts from one call to
// the next.
grpc::Status Model::NVMeDriveList(kvapi::NVMeDriveListReply* reply) {
  return drive_methods_.NVMeList(reply);
}

grpc::Status Model::NVMeDriveListPath(kvapi::NVMeDriveListPathReply* reply) {
  return drive_methods_.NVMePaths(reply);
}

grpc::Status Model::SCSIDriveList(kvapi::SCSIDriveListReply* reply) {
  return drive_methods_.ScsiList(reply);
}

// The caller owns the reply; the pointer is passed through for drive_methods_ to fill, and is not
// checked for null on the way.
grpc::Status Model::PhysicalDriveCreate(const kvapi::PhysicalDriveCreateRequest& req,
                                        kvapi::PhysicalDriveCreateReply* reply) {
  return drive_methods_.Create(req, reply);
}

grpc::Status Model::PhysicalDriveList(const kvapi::PhysicalDriveListRequest& req,
                                      kvapi::PhysicalDriveListReply* reply) {
  return drive_methods_.List(req, reply);
}

grpc::Status Model::PhysicalDriveListID(kvapi::PhysicalDriveListIDReply* reply) {
  return drive_methods_.ListIds(reply);
}

grpc::Status Model::PhysicalDriveDescribe(const kvapi::PhysicalDriveDescribeRequest& req,
                                          kvapi::PhysicalDriveDescribeReply* reply) {
  return drive_methods_.Describe(req, reply);
}

grpc::Status Model::PhysicalDriveDelete(const kvapi::PhysicalDriveDeleteRequest& req,
                                        kvapi::PhysicalDriveDeleteReply* reply) {
  return drive_methods_.Delete(req, reply);
}

// Replace has no reply message, so the returned status is the whole answer, error text included.
grpc::Status Model::PhysicalDriveReplace(const kvapi::PhysicalDriveReplaceRequest& req) {
  return drive_methods_.Replace(req);
}

grpc::Status Model::PhysicalDriveEdit(const kvapi::PhysicalDriveEditRequest& req) {
  return drive_methods_.Edit(req);
}

grpc::Status Model::DriveGroupCreate(const kvapi::DriveGroupCreateRequest& req,
                                     kvapi::DriveGroupCreateReply* reply) {
  return group_methods_.Create(req, reply);
}

// As with the drive edits, the outcome travels in the status alone.
grpc::Status Model::DriveGroupEdit(const kvapi::DriveGroupEditRequest& req) {
  return group_methods_.Edit(req);
}

grpc::Status Model::DriveGroupList(const kvapi::DriveGroupListRequest& req,
                                   kvapi::DriveGroupListReply* reply) {
  return group_methods_.List(req, reply);
}

grpc::Status Model::DriveGroupListID(kvapi::DriveGroupListIDReply* reply) {
  return group_methods_.ListIds(reply);
}

grpc::Status Model::DriveGroupDescribe(const kvapi::DriveGroupDescribeRequest& req,
                                       kvapi::DriveGroupDescribeReply* reply) {
  return group_methods_.Describe(req, reply);
}

grpc::Status Model::DriveGroupDelete(const kvapi::DriveGroupDeleteRequest& req,
                                     kvapi::DriveGroupDeleteReply* reply) {
  return group_methods_.Delete(req, reply);
}

// Virtual drives are called volumes on the inside: the VirtualDrive methods go to volume_methods_.
grpc::Status Model::VirtualDriveCreate(const kvapi::VirtualDriveCreateRequest& req,
                                       kvapi::VirtualDriveCreateReply* reply) {
  return volume_methods_.Create(req, reply);
}

grpc::Status Model::VirtualDriveEdit(const kvapi::VirtualDriveEditRequest& req) {
  return volume_methods_.Edit(req);
}

grpc::Status Model::VirtualDriveList(const kvapi::VirtualDriveListRequest& req,
                                     kvapi::VirtualDriveListReply* reply) {
  return volume_methods_.List(req, reply);
}

// Unlike the ID listings for physical drives and drive groups, this one takes a request, which
// must reach the part along with the reply.
grpc::Status Model::VirtualDriveListID(const kvapi::VirtualDriveListIDRequest& req,
                                       kvapi::VirtualDriveListIDReply* reply) {
  return volume_methods_.ListIds(req, reply);
}

grpc::Status Model::VirtualDriveDescribe(const kvapi::VirtualDriveDescribeRequest& req,
                                         kvapi::VirtualDriveDescribeReply* reply) {
  return volume_methods_.Describe(req, reply);
}

grpc::Status Model::VirtualDriveDelete(const kvapi::VirtualDriveDeleteRequest& req,
                                       kvapi::VirtualDriveDeleteReply* reply) {
  return volume_methods_.Delete(req, reply);
}

// A target in the public call is a port in the part: create, delete, list and describe map to
// CreatePort, DeletePorts, ListPorts and DescribePorts.
grpc::Status Model::NVMeoFTargetCreate(const kvapi::NVMeoFTargetCreateRequest& req,
                                       kvapi::NVMeoFTargetCreateReply* reply) {
  return targets_.CreatePort(req, reply);
}

grpc::Status Model::NVMeoFTargetDelete(const kvapi::NVMeoFTargetDeleteRequest& req,
                                       kvapi::NVMeoFTargetDeleteReply* reply) {
  return targets_.DeletePorts(req, reply);
}

grpc::Status Model::NVMeoFTargetList(kvapi::NVMeoFTargetListReply* reply) {
  return targets_.ListPorts(reply);
}

grpc::Status Model::NVMeoFTargetDescribe(const kvapi::NVMeoFTargetDescribeRequest& req,
                                         kvapi::NVMeoFTargetDescribeReply* reply) {
  return targets_.DescribePorts(req, reply);
}

// Exports go to the same targets_ object as the ports, so both work on one shared state.
grpc::Status Model::NVMeoFTargetExport(const kvapi::NVMeoFTargetExportRequest& req,
                                       kvapi::NVMeoFTargetExportReply* reply) {
  return targets_.Export(req, reply);
}

grpc::Status Model::NVMeoFTargetUnexport(const kvapi::NVMeoFTargetUnexportRequest& req,
                                         kvapi::NVMeoFTargetUnexportReply* reply) {
  return targets_.Unexport(req, reply);
}

// Connections to remote targets are also kept in targets_, next to the local ports and exports.
grpc::Status Model::RemoteTargetConnect(const kvapi::RemoteTargetConnectRequest& req,
                                        kvapi::RemoteTargetConnectReply* reply) {
  return targets_.Connect(req, reply);
}

grpc::Status Model::RemoteTargetDisconnect(const kvapi::RemoteTargetDisconnectRequest& req,
                                           kvapi::RemoteTargetDisconnectReply* reply) {
  return targets_.Disconnect(req, reply);
}

// ListRemote is separate from ListPorts because the one object serves two listings, each with its
// own reply type.
grpc::Status Model::RemoteTargetList(kvapi::RemoteTargetListReply* reply) {
  return targets_.ListRemote(reply);
}

// The three configuration calls share settings_, so an edit, a describe and a delete meet in the
// same object.
grpc::Status Model::ConfigEdit(const kvapi::ConfigEditRequest& req) { return settings_.Edit(req); }

grpc::Status Model::ConfigDescribe(const kvapi::ConfigDescribeRequest& req,
                                   kvapi::ConfigDescribeReply* reply) {
  return settings_.Describe(req, reply);
}

grpc::Status Model::ConfigDelete(const kvapi::ConfigDeleteRequest& req) {
  return settings_.Delete(req);
}

grpc::Status Model::EventList(const kvapi::EventListRequest& req, kvapi::EventListReply* reply) {
  return journal_.List(req, reply);
}

// Takes the same request as EventList but fills a plain string instead of a reply message, so the
// caller must not expect a parsed message back.
grpc::Status Model::EventListEncoded(const kvapi::EventListRequest& req, std::string* reply) {
  return journal_.ListEncoded(req, reply);
}

grpc::Status Model::EventDelete(const kvapi::EventDeleteRequest& req) {
  return journal_.Delete(req);
}

// Json is called on the class and not on journal_, so the reply cannot depend on the state of this
// model's journal object.
grpc::Status Model::EventJson(kvapi::EventJsonReply* reply) { return Journal::Json(reply); }

// The setters for mode, policy and excluded groups all change checks_, the object that also
// describes, starts and stops tasks.
grpc::Status Model::CCSetScheduleMode(const kvapi::CCSetScheduleModeRequest& req) {
  return checks_.SetScheduleMode(req);
}

grpc::Status Model::CCSetPolicy(const kvapi::CCSetPolicyRequest& req) {
  return checks_.SetPolicy(req);
}

grpc::Status Model::CCSetExcludedDGs(const kvapi::CCSetExcludedDGsRequest& req) {
  return checks_.SetExcludedDGs(req);
}

grpc::Status Model::CCDescribe(kvapi::CCDescribeReply* reply) { return checks_.Describe(reply); }

grpc::Status Model::CCStartManualTask(const kvapi::CCStartManualTaskRequest& req) {
  return checks_.StartManualTask(req);
}

// Stopping takes no argument: which task is current is known to checks_, not to the caller.
grpc::Status Model::CCStopCurrentTask() { return checks_.StopCurrentTask(); }

}  // namespace sim
