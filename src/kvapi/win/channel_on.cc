// The channel on Windows: gRPC connects to the address itself (straight to
// it, without the resolver), and before anything is sent the other end of
// that connection, found in the IP helper's tables, must be root's analogue.
// gRPC could reconnect later on its own; a command's calls are over in
// seconds, and every new channel is checked again.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "host/socket_table.h"
#include "kvapi/connection_loopback.h"
#include "kvapi/daemon_search.h"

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
  const auto port = static_cast<uint16_t>(std::stoi(port_text));
  auto channel = grpc::CreateCustomChannel((ipv6 ? "ipv6:" : "ipv4:") + connection.address,
                                           grpc::InsecureChannelCredentials(), args);
  if (!Ready(*channel, deadline)) return nullptr;
  const host::SocketAddress address = ipv6 ? host::kIpv6Loopback : host::Ipv4Address(127, 0, 0, 1);
  const std::optional<host::SocketEntry> own = host::OwnConnectionTo(address, port);
  if (!own) return nullptr;
  const host::PeerLookup lookup = host::LookUpPeer(*own);
  if (!lookup.readable) {
    ForeignSlot() = TablesUnreadable(port);
    return nullptr;
  }
  if (!lookup.peer) return nullptr;
  if (lookup.peer->uid != 0) {
    ForeignSlot() = HeldBy(port, lookup.peer->uid);
    return nullptr;
  }
  return channel;
}

}  // namespace kvapi
