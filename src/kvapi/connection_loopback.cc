#include "kvapi/connection_loopback.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/io.h"
#include "host/socket_table.h"
#include "kvapi/daemon_search.h"

namespace kvapi {
namespace {

using Clock = std::chrono::system_clock;

enum class Outcome { kConnected, kRefused, kTimedOut };

// Waits for a non-blocking connect to finish, until the deadline.
Outcome AwaitConnect(int fd, Clock::time_point deadline) {
  pollfd p{fd, POLLOUT, 0};
  const int ready = base::RetryOnInterrupt([&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ::poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
  });
  if (ready == 0) return Outcome::kTimedOut;
  int error = 0;
  socklen_t len = sizeof error;
  if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    return Outcome::kRefused;
  }
  return Outcome::kConnected;
}

// One TCP connection to address:port (an IPv4 address as ::ffff:a.b.c.d),
// made without sending anything.
Outcome Connect(int family, const host::SocketAddress& address, uint16_t port,
                Clock::time_point deadline, base::UniqueFd* out) {
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address.data() + 12, 4);
    len = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.data(), 16);
    len = sizeof *in6;
  }
  base::UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Outcome::kRefused;
  // As gRPC sets on the sockets it opens itself: without it, a call's small
  // frames wait for the peer's delayed acknowledgement (some 40 ms each).
  const int on = 1;
  ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int started =
      base::StartConnect(fd.Get(), reinterpret_cast<const sockaddr*>(&storage), len);
  if (started != 0) {
    if (started != EINPROGRESS) return Outcome::kRefused;
    if (const Outcome o = AwaitConnect(fd.Get(), deadline); o != Outcome::kConnected) return o;
  }
  *out = std::move(fd);
  return Outcome::kConnected;
}

}  // namespace

LoopbackConnection ConnectLoopback(const LoopbackDaemon& daemon, Clock::time_point deadline) {
  struct Address {
    bool allowed;
    int family;
    host::SocketAddress address;
    const char* text;
  };
  const Address addresses[] = {
      {daemon.ipv4, AF_INET, host::Ipv4Address(127, 0, 0, 1), "127.0.0.1:"},
      {daemon.ipv6, AF_INET6, host::kIpv6Loopback, "[::1]:"},
  };
  // Straight to the addresses, without the resolver (resolv.conf,
  // nsswitch.conf, hosts, address sorting) and whatever proxy the
  // environment names.
  for (const Address& a : addresses) {
    if (!a.allowed) continue;
    base::UniqueFd fd;
    switch (Connect(a.family, a.address, daemon.port, deadline, &fd)) {
      case Outcome::kConnected:
        if (base::Error err = CheckOtherEnd(host::OwnConnectionOf(fd.Get()), daemon.port)) {
          if (err.HasCode()) ForeignSlot() = err;
          return {};
        }
        return {std::move(fd), a.text + std::to_string(daemon.port)};
      case Outcome::kTimedOut:
        return {};  // not accepted in time: no daemon of ours
      case Outcome::kRefused:
        break;
    }
  }
  return {};
}

}  // namespace kvapi
