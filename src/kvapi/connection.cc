#include "kvapi/connection.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/quote.h"
#include "base/utf8.h"
#include "kvapi/connection_loopback.h"
#include "kvapi/grpc_internals.h"
#include "kvapi/library_end.h"

namespace kvapi {
namespace {

struct Connection {
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<KavroAPI::Stub> stub;
};

// Room for a status message of some hundred kilobytes, percent-encoded.
constexpr int kMaxMetadataBytes = 1 << 20;

// The largest replies accepted. A daemon's replies are small (32 PDs, 4 DGs
// and their VDs make some tens of kilobytes) except the event list, which
// the daemon caps at 10,000 events (under 1 MB); a million events encode in
// 65 MB, so 1 GiB holds some sixteen million. Anything larger is refused
// before it is decoded or shown: a faulty or hostile peer cannot make a
// command take minutes and gigabytes.
constexpr int kMaxReplyBytes = 16 << 20;
constexpr int kMaxEventListReplyBytes = 1 << 30;

// The per-method limits: the channel's own limit is the larger one, and the
// service configuration lowers it for every method but the event list.
std::string ReplyLimitsServiceConfig() {
  std::string config = R"({"methodConfig": [{"name": [{"service": "kvapi.KavroAPI"}], )";
  config += R"("maxResponseMessageBytes": )";
  config += std::to_string(kMaxReplyBytes);
  config += R"(}, {"name": [{"service": "kvapi.KavroAPI", "method": "EventList"}], )";
  config += R"("maxResponseMessageBytes": )";
  config += std::to_string(kMaxEventListReplyBytes);
  config += "}]}";
  return config;
}

// gRPC's own log lines (for example a parse error on a daemon status code
// beyond its range, which the command reports itself) are not the command's
// output: they are dropped instead of written to standard error.
void DropLibraryLog(gpr_log_func_args*) {}

int32_t g_port = 50056;
// Heap-held on purpose: a channel must not be destroyed during static
// destruction, which can hang the exit.
Connection* g_conn = nullptr;
bool g_library_held = false;

}  // namespace

base::Error SetPort(int32_t port) {
  if (port <= 0 || port > 65535) {
    return base::Error::Plain("port number must be between 0 and 65535");
  }
  g_port = port;
  return {};
}

int32_t Port() { return g_port; }

KavroAPI::Stub* GetAPIClient() {
  if (g_conn) return g_conn->stub.get();
  const auto deadline = std::chrono::system_clock::now() + kConnectTimeout;
  const std::optional<LoopbackDaemon> daemon = FindRootDaemon(g_port, deadline);
  if (!daemon) return nullptr;
  LoopbackConnection connection = ConnectLoopback(*daemon, deadline);
  if (connection.address.empty()) return nullptr;

  gpr_set_log_function(DropLibraryLog);
  InstallLazyEventEngine();
  // Initialised once, or again after CloseConnection shut it down.
  if (!g_library_held) {
    grpc_init();
    g_library_held = true;
  }
  // Replies up to the limits above (an event log can exceed the 4 MB
  // default); a larger one fails the call with RESOURCE_EXHAUSTED.
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxEventListReplyBytes);
  args.SetServiceConfigJSON(ReplyLimitsServiceConfig());
  // The daemon's status message travels in the metadata, whose 8 KiB default
  // would replace a long message by a transport error of its own.
  args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, kMaxMetadataBytes);
  // The channel is made on the connected socket and has no address to
  // resolve or reconnect to; no proxy applies either way.
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, connection.address);
  auto channel = ChannelOn(std::move(connection), args, deadline);
  if (!channel) return nullptr;
  g_conn = new Connection{channel, KavroAPI::NewStub(channel)};
  return g_conn->stub.get();
}

std::shared_ptr<grpc::Channel> GetChannel() {
  return GetAPIClient() != nullptr ? g_conn->channel : nullptr;
}

base::Error NoDaemonError() {
  if (const base::Error& foreign = ForeignDaemonError()) return foreign;
  return base::GeneralError(kNotRunning);
}

void CloseConnection() {
  delete g_conn;
  g_conn = nullptr;
  if (g_library_held && EndLibrary()) g_library_held = false;
}

bool IsReplyTooLarge(const grpc::Status& status) {
  // gRPC's own text for a reply over the receive limit; the daemon's
  // RESOURCE_EXHAUSTED statuses say something else.
  return StatusCodeOf(status) == static_cast<uint32_t>(grpc::StatusCode::RESOURCE_EXHAUSTED) &&
         status.error_message().starts_with("Received message larger than max");
}

base::Error FromStatus(const grpc::Status& status) {
  const uint32_t code = StatusCodeOf(status);  // not ok(): that loads the enum too
  if (code == 0) return {};
  if (IsReplyTooLarge(status)) {
    return base::Error::Coded(code, status.error_message() + " (" + kReplyTooLargeHint + ")");
  }
  return base::Error::Coded(code, status.error_message());
}

namespace {

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::DecodeUtf8(text, i);
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}

// The first invalid text of the message, depth first in field order.
std::optional<std::string> FirstInvalidText(const google::protobuf::Message& message) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Descriptor* desc = message.GetDescriptor();
  const google::protobuf::Reflection* refl = message.GetReflection();
  for (int f = 0; f < desc->field_count(); ++f) {
    const FieldDescriptor* field = desc->field(f);
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      if (field->is_repeated()) {
        for (int i = 0; i < refl->FieldSize(message, field); ++i) {
          std::string text = refl->GetRepeatedString(message, field, i);
          if (!IsValidUtf8(text)) return text;
        }
      } else if (std::string text = refl->GetString(message, field); !IsValidUtf8(text)) {
        return text;
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < refl->FieldSize(message, field); ++i) {
          if (auto bad = FirstInvalidText(refl->GetRepeatedMessage(message, field, i))) return bad;
        }
      } else if (refl->HasField(message, field)) {
        if (auto bad = FirstInvalidText(refl->GetMessage(message, field))) return bad;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

base::Error CheckUtf8Fields(const google::protobuf::Message& message) {
  // Parsing checks every text of the schema, without building the descriptor
  // pool that the walk below needs (most of a daemon command's cost): walk only
  // when a round trip fails. Silenced: both directions log invalid texts.
  {
    google::protobuf::LogSilencer quiet;
    std::unique_ptr<google::protobuf::Message> copy(message.New());
    if (copy->ParseFromString(message.SerializeAsString())) return {};
  }
  if (auto bad = FirstInvalidText(message)) {
    return base::Error::Coded(base::kCodeInvalidArgument,
                              "Argument is not valid UTF-8: " + base::Quote(*bad));
  }
  return {};
}

}  // namespace kvapi
