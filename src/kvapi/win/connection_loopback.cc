// Windows' gRPC takes no connected socket: the address of the daemon found
// is chosen here, and ChannelOn (kvapi/win/channel_on.cc) lets gRPC connect
// and then checks the other end of that connection.
#include "kvapi/connection_loopback.h"

#include <string>

namespace kvapi {

LoopbackConnection ConnectLoopback(const LoopbackDaemon& daemon,
                                   std::chrono::system_clock::time_point) {
  LoopbackConnection c;
  if (daemon.ipv4) {
    c.address = "127.0.0.1:" + std::to_string(daemon.port);
  } else if (daemon.ipv6) {
    c.address = "[::1]:" + std::to_string(daemon.port);
  }
  return c;
}

}  // namespace kvapi
