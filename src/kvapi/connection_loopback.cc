#include "kvapi/connection_loopback.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <string>

namespace kvapi {
namespace {

enum class Outcome { kReady, kRefused, kTimedOut };

// Follows the channel from idle until it is ready or has failed its first
// attempt (nothing listens there).
Outcome Attempt(grpc::Channel& channel, std::chrono::system_clock::time_point deadline) {
  grpc_connectivity_state state = channel.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      return Outcome::kRefused;
    }
    if (!channel.WaitForStateChange(state, deadline)) return Outcome::kTimedOut;
    state = channel.GetState(true);
  }
  return Outcome::kReady;
}

}  // namespace

std::shared_ptr<grpc::Channel> ConnectLoopback(int32_t port, const grpc::ChannelArguments& args,
                                               std::chrono::system_clock::time_point deadline) {
  std::string suffix(":");
  suffix += std::to_string(port);
  for (const char* address : {"ipv4:127.0.0.1", "ipv6:[::1]"}) {
    auto channel =
        grpc::CreateCustomChannel(address + suffix, grpc::InsecureChannelCredentials(), args);
    switch (Attempt(*channel, deadline)) {
      case Outcome::kReady:
        return channel;
      case Outcome::kTimedOut:
        return nullptr;  // accepted but silent: no daemon of ours
      case Outcome::kRefused:
        break;
    }
  }
  auto channel =
      grpc::CreateCustomChannel("localhost" + suffix, grpc::InsecureChannelCredentials(), args);
  return channel->WaitForConnected(deadline) ? channel : nullptr;
}

}  // namespace kvapi
