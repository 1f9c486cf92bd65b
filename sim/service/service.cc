/*
 * Registers a handler with gRPC for each method of KavroAPI and puts the fault rules in front of
 * it. Both constructors settle which model is used and then call AddMethods, which passes every
 * handler to Add. Add checks the name and types against the protocol's descriptor and wraps the
 * handler in a function that asks Fault, then FaultReply, and only then does the work. Most
 * handlers are member functions of the model's parts, kept as raw pointers, so the model must
 * outlive the calls. Mismatches in the table end the process during construction.
 */
#include "sim/service/service.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/server_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/method_handler.h>
#include <grpcpp/support/slice.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "base/build_info.h"
#include "kavroapi.pb.h"
#include "shared/liveness.h"

namespace sim {

namespace {

const google::protobuf::ServiceDescriptor& Api() {
  return *kvapi::PingRequest::descriptor()->file()->FindServiceByName("KavroAPI");
}

// A table entry that does not match the protocol is a bug of this file: say
// so at once, before any client sees a method answer with the wrong types.
[[noreturn]] void BadEntry(const char* name, const char* why) {
  std::fprintf(stderr, "kavro_server: method table entry %s: %s\n", name, why);
  std::abort();
}

// A reply already encoded (the event list), handed to gRPC as it is; a large
// one without a copy.
grpc::ByteBuffer EncodedReply(std::unique_ptr<std::string> bytes) {
  // Below 64 KiB the bytes are copied into the slice and the string is freed on return. From 65536
  // bytes on, the slice takes the string over.
  if (bytes->size() < (64u << 10)) {
    grpc::Slice slice(bytes->data(), bytes->size());
    return grpc::ByteBuffer(&slice, 1);
  }
  // release stops the unique_ptr from freeing the string. The slice gets raw a second time as the
  // argument of its callback, which deletes the string once the last reference to the slice is
  // gone.
  std::string* raw = bytes.release();
  grpc::Slice slice(
      raw->data(), raw->size(), [](void* p) { delete static_cast<std::string*>(p); }, raw);
  return grpc::ByteBuffer(&slice, 1);
}

}  // namespace

std::string SimulatorVersion() { return std::string(build_info::kClientVersion) + "-sim"; }

// Neither the model nor the faults are owned here: both must outlive the service. faults may be
// null, which means no fault rules.
Service::Service(ServiceOptions options, Model* model, const Faults* faults)
    : options_(options), model_(model), faults_(faults) {
  AddMethods();
}

// Builds a service that needs nothing from outside: it owns its clock and model and has no faults.
// The clock must exist first, because the model is given a pointer to it.
Service::Service(ServiceOptions options)
    : options_(options), owned_clock_(std::make_unique<SystemClock>()) {
  ModelOptions mo;
  mo.inventory = DefaultInventory(8);
  mo.version = SimulatorVersion();
  owned_model_ = std::make_unique<Model>(std::move(mo), owned_clock_.get());
  // In memory nothing can fail; should that ever change, say so loudly.
  if (auto e = owned_model_->Start()) {
    std::fprintf(stderr, "kavro_server: %s\n", e.Message().c_str());
    std::abort();
  }
  // AddMethods takes the addresses of the model's parts through model_, so it must be set before
  // that call.
  model_ = owned_model_.get();
  faults_ = nullptr;
  AddMethods();
}

Service::~Service() = default;

// An empty result means that the call goes on; a status, even OK, ends it there.
std::optional<grpc::Status> Service::Fault(const char* method) const {
  if (faults_ == nullptr) return std::nullopt;
  return faults_->Before(method);
}

const std::string* Service::FaultReply(const char* method) const {
  return faults_ == nullptr ? nullptr : faults_->ReplyText(method);
}

template <class Request, class Reply>
void Service::Add(const char* name, Handler<Request, Reply> handler) {
  const google::protobuf::MethodDescriptor* method = Api().FindMethodByName(name);
  // BadEntry does not return, so method can be used below without another test.
  if (method == nullptr) BadEntry(name, "no such method");
  // Comparing pointers is enough, since a generated message type has a single descriptor.
  if (method->input_type() != Request::descriptor()) BadEntry(name, "wrong request type");
  // A ByteBuffer is no protobuf message: it has no descriptor to compare and no fields for a text
  // reply to fill. The branches that need these are therefore dropped at compile time.
  constexpr bool kEncoded = std::is_same_v<Reply, grpc::ByteBuffer>;
  if constexpr (!kEncoded) {
    if (method->output_type() != Reply::descriptor()) BadEntry(name, "wrong reply type");
  }
  using Base = google::protobuf::MessageLite;
  using ReplyBase = std::conditional_t<kEncoded, grpc::ByteBuffer, Base>;
  // gRPC keeps the pointer from c_str() below and does not copy the text, so the stored string
  // must stay in place as long as the method is registered. The path is a slash, the full service
  // name, a slash and the method's short name.
  paths_.push_back("/" + Api().full_name() + "/" + name);
  // The one place every call passes through: the fault rule first.
  auto run = [name, handler = std::move(handler)](Service* self, grpc::ServerContext*,
                                                  const Request* req, Reply* reply) {
    // A fault status returns before the handler runs, so the model is untouched and the reply
    // stays empty. This is how a rule with code 0 answers OK with nothing in it.
    if (auto fault = self->Fault(name)) return *fault;
    if constexpr (!kEncoded) {
      if (const std::string* text = self->FaultReply(name)) {
        // Checked when the rule was read.
        return google::protobuf::TextFormat::ParseFromString(*text, reply)
                   ? grpc::Status::OK
                   : grpc::Status(grpc::StatusCode::INTERNAL, "fault reply does not parse");
      }
    }
    return handler(*req, reply);
  };
  // The base class takes ownership of the method object, and that object owns its handler, so
  // neither is deleted here. name is captured as a bare pointer, which works because the table
  // passes string literals.
  AddMethod(new grpc::internal::RpcServiceMethod(
      paths_.back().c_str(), grpc::internal::RpcMethod::NORMAL_RPC,
      new grpc::internal::RpcMethodHandler<Service, Request, Reply, Base, ReplyBase>(run, this)));
}

// Deduces the request and reply types from the member function, so a table row need not spell them
// out and a changed signature is still checked against the protocol. part is captured as a pointer
// and must live as long as the service.
template <class Part, class Request, class Reply>
void Service::Add(const char* name, grpc::Status (Part::*method)(const Request&, Reply*),
                  Part* part) {
  Add<Request, Reply>(name, [part, method](const Request& req, Reply* reply) {
    return (part->*method)(req, reply);
  });
}

void Service::AddServiceMethods() {
  Model* m = model_;

  Add<kvapi::VersionRequest, kvapi::VersionReply>("Version", [m](const auto&, auto* reply) {
    reply->set_server_version(SimulatorVersion());
    reply->set_kmod_version("kavro-sim-kmod 1.0.0");
    uint64_t low = 0, high = 0;
    // The identity is one number in two 64-bit halves, read from the model on every call.
    m->Identity(&low, &high);
    reply->set_uuid_low(low);
    reply->set_uuid_high(high);
    reply->set_gpu_type(0);
    return grpc::Status::OK;
  });
  Add<kvapi::PingRequest, kvapi::PingReply>("Ping", [this](const auto& req, auto* reply) {
    // Applying XOR with the same mask again gives the seed back, so a client that knows the mask
    // can verify the answer. With a mask of 6, a seed of 5 would be answered with 3, and 3 ^ 6 is
    // 5 again. With ping_echo the seed comes back unchanged.
    reply->set_seed(options_.ping_echo ? req.seed() : req.seed() ^ shared::kLivenessMask);
    return grpc::Status::OK;
  });
  Add<kvapi::ServiceStatusRequest, kvapi::ServiceStatusReply>(
      "ServiceStatus", [](const auto&, auto* reply) {
        // Fixed answers: the model is not asked, so this method reports a ready service whatever
        // state the drives are in.
        reply->set_service_ready(true);
        reply->set_controller_available(true);
        reply->set_need_reboot(false);
        return grpc::Status::OK;
      });
}

// Each row ties a protocol name to a member function. A misspelt name or a wrong message type
// stops the process in Add, so a new row is checked the first time a service is constructed.
void Service::AddMethods() {
  AddServiceMethods();
  Model* m = model_;

  DriveMethods* pd = &m->drive_methods();
  Add("NVMeDriveList", &DriveMethods::NVMeList, pd);
  Add("NVMeDriveListPath", &DriveMethods::NVMePaths, pd);
  Add("SCSIDriveList", &DriveMethods::ScsiList, pd);
  Add("PhysicalDriveCreate", &DriveMethods::Create, pd);
  Add("PhysicalDriveList", &DriveMethods::List, pd);
  Add("PhysicalDriveListID", &DriveMethods::ListIds, pd);
  Add("PhysicalDriveDescribe", &DriveMethods::Describe, pd);
  Add("PhysicalDriveDelete", &DriveMethods::Delete, pd);
  Add("PhysicalDriveReplace", &DriveMethods::Replace, pd);
  Add("PhysicalDriveEdit", &DriveMethods::Edit, pd);

  GroupMethods* dg = &m->group_methods();
  Add("DriveGroupCreate", &GroupMethods::Create, dg);
  Add("DriveGroupEdit", &GroupMethods::Edit, dg);
  Add("DriveGroupList", &GroupMethods::List, dg);
  Add("DriveGroupListID", &GroupMethods::ListIds, dg);
  Add("DriveGroupDescribe", &GroupMethods::Describe, dg);
  Add("DriveGroupDelete", &GroupMethods::Delete, dg);

  VirtualDriveMethods* vd = &m->virtual_drive_methods();
  Add("VirtualDriveCreate", &VirtualDriveMethods::Create, vd);
  Add("VirtualDriveEdit", &VirtualDriveMethods::Edit, vd);
  Add("VirtualDriveList", &VirtualDriveMethods::List, vd);
  Add("VirtualDriveListID", &VirtualDriveMethods::ListIds, vd);
  Add("VirtualDriveDescribe", &VirtualDriveMethods::Describe, vd);
  Add("VirtualDriveDelete", &VirtualDriveMethods::Delete, vd);

  // One object serves both the exported ports and the remote targets, so both groups of methods
  // share its state.
  Targets* targets = &m->targets();
  Add("NVMeoFTargetCreate", &Targets::CreatePort, targets);
  Add("NVMeoFTargetDelete", &Targets::DeletePorts, targets);
  Add("NVMeoFTargetList", &Targets::ListPorts, targets);
  Add("NVMeoFTargetDescribe", &Targets::DescribePorts, targets);
  Add("NVMeoFTargetExport", &Targets::Export, targets);
  Add("NVMeoFTargetUnexport", &Targets::Unexport, targets);
  Add("RemoteTargetConnect", &Targets::Connect, targets);
  Add("RemoteTargetDisconnect", &Targets::Disconnect, targets);
  Add("RemoteTargetList", &Targets::ListRemote, targets);

  ConfigStore* config = &m->config_store();
  Add("ConfigEdit", &ConfigStore::Edit, config);
  Add("ConfigDescribe", &ConfigStore::Describe, config);
  Add("ConfigDelete", &ConfigStore::Delete, config);

  Journal* journal = &m->journal();
  // The event list is sent as the journal encodes it: a large log is
  // answered without building a message per event.
  Add<kvapi::EventListRequest, grpc::ByteBuffer>(
      "EventList", [journal](const auto& req, grpc::ByteBuffer* reply) {
        // On the heap so that EncodedReply can hand a large string over to gRPC instead of copying
        // it.
        auto bytes = std::make_unique<std::string>();
        grpc::Status s = journal->ListEncoded(req, bytes.get());
        // On failure reply is left unset and the bytes are freed with the unique_ptr; only the
        // status goes back.
        if (s.ok()) *reply = EncodedReply(std::move(bytes));
        return s;
      });
  Add("EventDelete", &Journal::Delete, journal);
  Add("EventJson", &Journal::Json, journal);

  Checks* cc = &m->checks();
  Add("CCSetScheduleMode", &Checks::SetScheduleMode, cc);
  Add("CCSetPolicy", &Checks::SetPolicy, cc);
  Add("CCSetExcludedDGs", &Checks::SetExcludedDGs, cc);
  Add("CCDescribe", &Checks::Describe, cc);
  Add("CCStartManualTask", &Checks::StartManualTask, cc);
  Add("CCStopCurrentTask", &Checks::StopCurrentTask, cc);

  // Add has already matched every name to a real method, so a count that differs points to a
  // method left out or a row entered twice. This must stay after the last Add, or the rows behind
  // it would not be counted.
  if (static_cast<int>(paths_.size()) != Api().method_count()) {
    BadEntry("(all)", "a method of KavroAPI has no entry");
  }
}

}  // namespace sim
