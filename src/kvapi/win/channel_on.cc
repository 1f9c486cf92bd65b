// The channel on Windows: gRPC connects to the address itself (straight to
// it, without the resolver), through the connection gate, which lets only
// this one connection through and hands it to gRPC only once its other end,
// found in the IP helper's tables, is root's analogue. Nothing is sent
// before that, and gRPC cannot reconnect later on its own.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "kvapi/connection_loopback.h"
#include "kvapi/daemon_search.h"
#include "kvapi/win/connection_gate.h"

namespace kvapi {
namespace {

// Follows the channel from idle until it is ready, has failed its first
// attempt, or the deadline passed.
bool Ready(grpc::Channel& channel, std::chrono::system_clock::time_point deadline) {
  grpc_connectivity_state state = channel.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) return false;
    if (!channel.WaitForStateChange(state, deadline)) return false;
    state = channel.GetState(true);
  }
  return true;
}

}  // namespace

std::shared_ptr<grpc::Channel> ChannelOn(LoopbackConnection connection,
                                         const grpc::ChannelArguments& args,
                                         std::chrono::system_clock::time_point deadline) {
  const bool ipv6 = connection.address.starts_with("[");
  const std::string port_text = connection.address.substr(connection.address.rfind(':') + 1);
  win::AllowOneConnection(static_cast<uint16_t>(std::stoi(port_text)));
  auto channel = grpc::CreateCustomChannel((ipv6 ? "ipv6:" : "ipv4:") + connection.address,
                                           grpc::InsecureChannelCredentials(), args);
  if (Ready(*channel, deadline)) return channel;
  if (base::Error refused = win::LastRefusal()) ForeignSlot() = refused;
  return nullptr;
}

}  // namespace kvapi
