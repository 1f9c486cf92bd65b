#include <grpcpp/create_channel_posix.h>

#include "kvapi/connection_loopback.h"

namespace kvapi {

// The channel made on the socket ConnectLoopback connected and checked: it
// has no address to resolve or reconnect to.
std::shared_ptr<grpc::Channel> ChannelOn(LoopbackConnection connection,
                                         const grpc::ChannelArguments& args,
                                         std::chrono::system_clock::time_point) {
  return grpc::CreateCustomInsecureChannelFromFd(connection.address, connection.fd.Release(), args);
}

}  // namespace kvapi
