/*
 * Exposes the model as the KavroAPI gRPC service through a method table built at run time. Both
 * constructors end in AddMethods, which enters each method under its protocol name with either a
 * Model member function or a small lambda. Add checks name and types against the protobuf
 * descriptors, and a wrong table aborts the process during construction. At call time a fault rule
 * may answer first; otherwise the handler runs on the model and its status goes back to the
 * client.
 */
#include "sim/service.h"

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

// Reaches the service through the file descriptor of one of its messages, so no separately
// generated service class is needed.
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
  // Below 64 KiB the slice copies the bytes, and the string is freed on return.
  if (bytes->size() < (64u << 10)) {
    grpc::Slice slice(bytes->data(), bytes->size());
    return grpc::ByteBuffer(&slice, 1);
  }
  // From here the slice owns the string. The string object itself is passed as the argument of the
  // deleter, since deleting the character data would be wrong; gRPC calls the deleter when the
  // last reference to the slice is gone.
  std::string* raw = bytes.release();
  grpc::Slice slice(
      raw->data(), raw->size(), [](void* p) { delete static_cast<std::string*>(p); }, raw);
  return grpc::ByteBuffer(&slice, 1);
}

}  // namespace

std::string SimulatorVersion() { return std::string(build_info::kClientVersion) + "-sim"; }

// Model and faults are borrowed and must outlive the service. A null faults pointer turns fault
// rules off.
Service::Service(ServiceOptions options, Model* model, const Faults* faults)
    : options_(options), model_(model), faults_(faults) {
  AddMethods();
}

// Stand-alone form that owns its clock and model. The clock is created first because the model
// receives a pointer to it.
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
  // Must be set before AddMethods, whose handlers copy the pointer and would otherwise keep the
  // wrong one.
  model_ = owned_model_.get();
  faults_ = nullptr;
  AddMethods();
}

Service::~Service() = default;

// No value means that the call goes on. A value ends it with that status, and the handler does not
// run.
std::optional<grpc::Status> Service::Fault(const char* method) const {
  if (faults_ == nullptr) return std::nullopt;
  return faults_->Before(method);
}

// Null means that no prepared reply exists and the real handler answers. The text is still owned
// by the fault rules.
const std::string* Service::FaultReply(const char* method) const {
  return faults_ == nullptr ? nullptr : faults_->ReplyText(method);
}

// Checks one table entry against the protocol, wraps its handler with the fault rules and
// registers it with gRPC. Types are compared by descriptor address, which works because each
// generated message type has a single descriptor.
template <class Request, class Reply>
void Service::Add(const char* name, Handler<Request, Reply> handler) {
  const google::protobuf::MethodDescriptor* method = Api().FindMethodByName(name);
  if (method == nullptr) BadEntry(name, "no such method");
  if (method->input_type() != Request::descriptor()) BadEntry(name, "wrong request type");
  // A raw byte buffer has no descriptor to compare, so for such an entry the reply type cannot be
  // checked here.
  constexpr bool kEncoded = std::is_same_v<Reply, grpc::ByteBuffer>;
  if constexpr (!kEncoded) {
    if (method->output_type() != Reply::descriptor()) BadEntry(name, "wrong reply type");
  }
  using Base = google::protobuf::MessageLite;
  using ReplyBase = std::conditional_t<kEncoded, grpc::ByteBuffer, Base>;
  // gRPC keeps only the character pointer of the path, so the string has to live in paths_,
  // unmoved, as long as the service does. The number of entries is also used for the completeness
  // check at the end of AddMethods.
  paths_.push_back("/" + Api().full_name() + "/" + name);
  // The one place every call passes through: the fault rule first.
  auto run = [name, handler = std::move(handler)](Service* self, grpc::ServerContext*,
                                                  const Request* req, Reply* reply) {
    // A fault status takes precedence over a prepared reply, and either one keeps the handler from
    // touching the model.
    if (auto fault = self->Fault(name)) return *fault;
    // Text can only be parsed into a message, so a byte buffer method such as EventList honours
    // fault statuses but not prepared replies.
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
  // The service base class takes ownership of the method object, and that object of its handler,
  // so neither is deleted here.
  AddMethod(new grpc::internal::RpcServiceMethod(
      paths_.back().c_str(), grpc::internal::RpcMethod::NORMAL_RPC,
      new grpc::internal::RpcMethodHandler<Service, Request, Reply, Base, ReplyBase>(run, this)));
}

// Overload for model methods that take both request and reply. The compiler deduces the two types
// from the member pointer, so such entries need no template arguments. Methods with another
// signature go through a lambda that names the types explicitly.
template <class Request, class Reply>
void Service::Add(const char* name, grpc::Status (Model::*method)(const Request&, Reply*)) {
  Model* m = model_;
  Add<Request, Reply>(
      name, [m, method](const Request& req, Reply* reply) { return (m->*method)(req, reply); });
}

// Fills the whole table and then checks its size. A lambda that ignores its reply argument sends
// an empty message on success; the status alone carries the outcome.
void Service::AddMethods() {
  using Void = kvapi::Void;
  Model* m = model_;

  Add<kvapi::VersionRequest, kvapi::VersionReply>("Version", [m](const auto&, auto* reply) {
    reply->set_server_version(SimulatorVersion());
    reply->set_kmod_version("kavro-sim-kmod 1.0.0");
    uint64_t low = 0, high = 0;
    // The 128-bit identity travels as two 64-bit halves, which stay 0 unless the model fills them
    // in.
    m->Identity(&low, &high);
    reply->set_uuid_low(low);
    reply->set_uuid_high(high);
    reply->set_gpu_type(0);
    return grpc::Status::OK;
  });
  Add<kvapi::PingRequest, kvapi::PingReply>("Ping", [this](const auto& req, auto* reply) {
    // The normal answer is the seed XORed with the shared mask, so a client that knows the mask
    // can tell it from a plain echo. Were the mask 0xFF, seed 0x12 would come back as 0xED; with
    // ping_echo set it comes back as 0x12.
    reply->set_seed(options_.ping_echo ? req.seed() : req.seed() ^ kvshared::kLivenessMask);
    return grpc::Status::OK;
  });
  // Fixed values: this answer does not consult the model, though a fault rule can still replace
  // it.
  Add<kvapi::ServiceStatusRequest, kvapi::ServiceStatusReply>(
      "ServiceStatus", [](const auto&, auto* reply) {
        reply->set_service_ready(true);
        reply->set_controller_available(true);
        reply->set_need_reboot(false);
        return grpc::Status::OK;
      });

  Add<kvapi::NVMeDriveListRequest, kvapi::NVMeDriveListReply>(
      "NVMeDriveList", [m](const auto&, auto* reply) { return m->NVMeDriveList(reply); });
  Add<kvapi::NVMeDriveListPathRequest, kvapi::NVMeDriveListPathReply>(
      "NVMeDriveListPath", [m](const auto&, auto* reply) { return m->NVMeDriveListPath(reply); });
  Add<kvapi::SCSIDriveListRequest, kvapi::SCSIDriveListReply>(
      "SCSIDriveList", [m](const auto&, auto* reply) { return m->SCSIDriveList(reply); });

  Add("PhysicalDriveCreate", &Model::PhysicalDriveCreate);
  Add("PhysicalDriveList", &Model::PhysicalDriveList);
  Add<kvapi::PhysicalDriveListIDRequest, kvapi::PhysicalDriveListIDReply>(
      "PhysicalDriveListID",
      [m](const auto&, auto* reply) { return m->PhysicalDriveListID(reply); });
  Add("PhysicalDriveDescribe", &Model::PhysicalDriveDescribe);
  Add("PhysicalDriveDelete", &Model::PhysicalDriveDelete);
  // The reply is left at its defaults because the model method reports through its status alone;
  // the edit entries work the same way.
  Add<kvapi::PhysicalDriveReplaceRequest, kvapi::PhysicalDriveReplaceReply>(
      "PhysicalDriveReplace", [m](const auto& req, auto*) { return m->PhysicalDriveReplace(req); });
  Add<kvapi::PhysicalDriveEditRequest, kvapi::PhysicalDriveEditReply>(
      "PhysicalDriveEdit", [m](const auto& req, auto*) { return m->PhysicalDriveEdit(req); });

  Add("DriveGroupCreate", &Model::DriveGroupCreate);
  Add<kvapi::DriveGroupEditRequest, kvapi::DriveGroupEditReply>(
      "DriveGroupEdit", [m](const auto& req, auto*) { return m->DriveGroupEdit(req); });
  Add("DriveGroupList", &Model::DriveGroupList);
  Add<kvapi::DriveGroupListIDRequest, kvapi::DriveGroupListIDReply>(
      "DriveGroupListID", [m](const auto&, auto* reply) { return m->DriveGroupListID(reply); });
  Add("DriveGroupDescribe", &Model::DriveGroupDescribe);
  Add("DriveGroupDelete", &Model::DriveGroupDelete);

  Add("VirtualDriveCreate", &Model::VirtualDriveCreate);
  Add<kvapi::VirtualDriveEditRequest, kvapi::VirtualDriveEditReply>(
      "VirtualDriveEdit", [m](const auto& req, auto*) { return m->VirtualDriveEdit(req); });
  Add("VirtualDriveList", &Model::VirtualDriveList);
  Add("VirtualDriveListID", &Model::VirtualDriveListID);
  Add("VirtualDriveDescribe", &Model::VirtualDriveDescribe);
  Add("VirtualDriveDelete", &Model::VirtualDriveDelete);

  Add("NVMeoFTargetCreate", &Model::NVMeoFTargetCreate);
  Add("NVMeoFTargetDelete", &Model::NVMeoFTargetDelete);
  Add("RemoteTargetConnect", &Model::RemoteTargetConnect);
  Add("RemoteTargetDisconnect", &Model::RemoteTargetDisconnect);
  Add<kvapi::RemoteTargetListRequest, kvapi::RemoteTargetListReply>(
      "RemoteTargetList", [m](const auto&, auto* reply) { return m->RemoteTargetList(reply); });
  Add("NVMeoFTargetExport", &Model::NVMeoFTargetExport);
  Add("NVMeoFTargetUnexport", &Model::NVMeoFTargetUnexport);
  Add<kvapi::NVMeoFTargetListRequest, kvapi::NVMeoFTargetListReply>(
      "NVMeoFTargetList", [m](const auto&, auto* reply) { return m->NVMeoFTargetList(reply); });
  Add("NVMeoFTargetDescribe", &Model::NVMeoFTargetDescribe);

  Add<kvapi::ConfigEditRequest, kvapi::ConfigEditReply>(
      "ConfigEdit", [m](const auto& req, auto*) { return m->ConfigEdit(req); });
  Add("ConfigDescribe", &Model::ConfigDescribe);
  Add<kvapi::ConfigDeleteRequest, kvapi::ConfigDeleteReply>(
      "ConfigDelete", [m](const auto& req, auto*) { return m->ConfigDelete(req); });

  // The event list is sent as the model encodes it: a large log is answered
  // without building a message per event.
  Add<kvapi::EventListRequest, grpc::ByteBuffer>(
      "EventList", [m](const auto& req, grpc::ByteBuffer* reply) {
        // Held by a unique pointer so that EncodedReply can take the string over without copying
        // it. When the model fails, the reply stays unset and the bytes are freed here.
        auto bytes = std::make_unique<std::string>();
        grpc::Status s = m->EventListEncoded(req, bytes.get());
        if (s.ok()) *reply = EncodedReply(std::move(bytes));
        return s;
      });
  Add<kvapi::EventDeleteRequest, Void>("EventDelete",
                                       [m](const auto& req, auto*) { return m->EventDelete(req); });
  Add<kvapi::EventJsonRequest, kvapi::EventJsonReply>(
      "EventJson", [m](const auto&, auto* reply) { return m->EventJson(reply); });

  Add<kvapi::CCSetScheduleModeRequest, Void>(
      "CCSetScheduleMode", [m](const auto& req, auto*) { return m->CCSetScheduleMode(req); });
  Add<kvapi::CCSetPolicyRequest, Void>("CCSetPolicy",
                                       [m](const auto& req, auto*) { return m->CCSetPolicy(req); });
  Add<kvapi::CCSetExcludedDGsRequest, Void>(
      "CCSetExcludedDGs", [m](const auto& req, auto*) { return m->CCSetExcludedDGs(req); });
  // Void as request type means there is nothing to read, so only the reply is passed on.
  Add<Void, kvapi::CCDescribeReply>("CCDescribe",
                                    [m](const auto&, auto* reply) { return m->CCDescribe(reply); });
  Add<kvapi::CCStartManualTaskRequest, Void>(
      "CCStartManualTask", [m](const auto& req, auto*) { return m->CCStartManualTask(req); });
  Add<Void, Void>("CCStopCurrentTask", [m](const auto&, auto*) { return m->CCStopCurrentTask(); });

  // Add refuses names the protocol does not have; this catches the opposite case. If the protocol
  // gains a method and the table does not, the count is one short and the process stops before
  // serving.
  if (static_cast<int>(paths_.size()) != Api().method_count()) {
    BadEntry("(all)", "a method of KavroAPI has no entry");
  }
}

}  // namespace sim
