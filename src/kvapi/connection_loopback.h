// The channel to a daemon on this host's loopback.
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace kvapi {

// A ready channel to localhost:port, or nullptr when none is ready by the
// deadline. 127.0.0.1 and ::1 are tried directly, which spares the resolver
// (resolv.conf, nsswitch.conf, hosts, address sorting); "localhost" through
// the resolver is the fallback while neither takes the connection, so a daemon
// that starts listening late is still found within the deadline.
std::shared_ptr<grpc::Channel> ConnectLoopback(int32_t port, const grpc::ChannelArguments& args,
                                               std::chrono::system_clock::time_point deadline);

}  // namespace kvapi
