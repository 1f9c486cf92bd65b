#include "kvapi/connection.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <limits>
#include <string>

#include "host/paths.h"
#include "host/processes.h"

namespace kvapi {
namespace {

struct Connection {
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<KavroAPI::Stub> stub;
};

int32_t g_port = 50056;
// Heap-held on purpose: a channel must not be destroyed during static
// destruction, which can hang the exit.
Connection* g_conn = nullptr;

}  // namespace

kv::Error SetPort(int32_t port) {
  if (port <= 0 || port > 65535) {
    return kv::Error::Plain("port number must be between 0 and 65535");
  }
  g_port = port;
  return {};
}

int32_t Port() { return g_port; }

KavroAPI::Stub* GetAPIClient() {
  if (g_conn) return g_conn->stub.get();
  if (!host::MaybeRunning(std::string(host::kDaemonProcessName))) return nullptr;

  // Replies of any size gRPC can carry (an event log can exceed the 4 MB
  // default); a limit of the daemon's own still fails the call with a status.
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(std::numeric_limits<int>::max());
  auto channel = grpc::CreateCustomChannel("localhost:" + std::to_string(g_port),
                                           grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + kConnectTimeout)) {
    return nullptr;
  }
  g_conn = new Connection{channel, KavroAPI::NewStub(channel)};
  return g_conn->stub.get();
}

std::shared_ptr<grpc::Channel> GetChannel() {
  return GetAPIClient() != nullptr ? g_conn->channel : nullptr;
}

void CloseConnection() {
  delete g_conn;
  g_conn = nullptr;
}

kv::Error FromStatus(const grpc::Status& status) {
  if (status.ok()) return {};
  return kv::Error::Coded(static_cast<uint32_t>(status.error_code()), status.error_message());
}

}  // namespace kvapi
