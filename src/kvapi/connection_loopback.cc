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
#include "host/paths.h"
#include "host/processes.h"
#include "host/socket_table.h"
#include "host/users.h"

namespace kvapi {
namespace {

using Clock = std::chrono::system_clock;

base::Error g_foreign;

base::Error NotRoot(const std::string& who) {
  return base::Error::Coded(base::kCodeFailedPrecondition,
                            who + ", not root: kavroctl talks only to a daemon that root runs");
}

base::Error HeldBy(uint16_t port, uint32_t uid) {
  return NotRoot(
      fmt::format("port {} on the loopback is held by {}", port, host::DescribeUser(uid)));
}

base::Error TablesUnreadable(uint16_t port) {
  return base::Error::Coded(base::kCodeFailedPrecondition,
                            fmt::format("cannot tell who holds port {}: neither the kernel's "
                                        "socket diagnostics nor /proc/net/tcp answer",
                                        port));
}

bool AllRoot(const std::vector<host::SocketEntry>& listeners) {
  return !listeners.empty() && std::all_of(listeners.begin(), listeners.end(),
                                           [](const host::SocketEntry& e) { return e.uid == 0; });
}

// The listeners on the port as a connection would meet them.
struct Listeners {
  bool readable = true;
  LoopbackDaemon root;                 // the addresses where only root listens
  std::optional<uint32_t> other_user;  // the first other owner, in connection order
  bool Any() const { return root.ipv4 || root.ipv6 || other_user; }
};

Listeners ReadListeners(uint16_t port) {
  Listeners out;
  out.root.port = port;
  const std::optional<std::vector<host::SocketEntry>> table = host::ReadTcpListeners(port);
  if (!table) {
    out.readable = false;
    return out;
  }
  const host::LoopbackListeners on = host::ListenersOnLoopback(*table, port);
  out.root.ipv4 = AllRoot(on.ipv4);
  out.root.ipv6 = AllRoot(on.ipv6);
  for (const auto* family : {&on.ipv4, &on.ipv6}) {
    for (const host::SocketEntry& e : *family) {
      if (e.uid != 0 && !out.other_user) out.other_user = e.uid;
    }
  }
  return out;
}

// The other end of the connection fd must be a socket of root's: the other
// end of an accepted connection is owned by the listener's owner.
base::Error CheckPeer(int fd, uint16_t port) {
  const std::optional<host::SocketEntry> own = host::OwnConnectionOf(fd);
  if (!own) return base::Error::Plain("the connection to the daemon is gone");
  const host::PeerLookup lookup = host::LookUpPeer(*own);
  if (!lookup.readable) return TablesUnreadable(port);
  if (!lookup.peer) return base::Error::Plain("the connection to the daemon is gone");
  if (lookup.peer->uid != 0) return HeldBy(port, lookup.peer->uid);
  return {};
}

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

std::optional<LoopbackDaemon> FindRootDaemon(int32_t port, Clock::time_point deadline) {
  g_foreign = {};
  const auto p = static_cast<uint16_t>(port);
  Listeners listeners = ReadListeners(p);
  if (!listeners.readable) {
    g_foreign = TablesUnreadable(p);
    return std::nullopt;
  }
  const host::NamedProcesses daemon = host::FindProcesses(host::kDaemonProcessName);
  // No daemon process at all: not running, whoever listens. When the process
  // list cannot be read, the listeners alone decide.
  if (daemon.listed && !daemon.Any()) return std::nullopt;
  const bool root_process = daemon.root || !daemon.listed;
  // A daemon that has just started may not listen yet.
  while (root_process && !listeners.Any() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listeners = ReadListeners(p);
  }
  if (listeners.root.ipv4 || listeners.root.ipv6) {
    if (root_process) return listeners.root;
    g_foreign = NotRoot(fmt::format("kavro_server (PID {}) runs as {}", daemon.other->pid,
                                    host::DescribeUser(daemon.other->uid)));
    return std::nullopt;
  }
  if (listeners.other_user) g_foreign = HeldBy(p, *listeners.other_user);
  if (!listeners.readable) g_foreign = TablesUnreadable(p);
  return std::nullopt;
}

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
        if (base::Error err = CheckPeer(fd.Get(), daemon.port)) {
          if (err.HasCode()) g_foreign = err;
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

const base::Error& ForeignDaemonError() { return g_foreign; }

}  // namespace kvapi
