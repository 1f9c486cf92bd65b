#include "kvapi/connection_loopback.h"

#include <fmt/format.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host/paths.h"
#include "host/processes.h"
#include "host/socket_table.h"
#include "host/users.h"

namespace kvapi {
namespace {

using Clock = std::chrono::system_clock;

kv::Error g_foreign;

kv::Error NotRoot(const std::string& who) {
  return kv::Error::Coded(kv::kCodeFailedPrecondition,
                          who + ", not root: kavroctl talks only to a daemon that root runs");
}

kv::Error HeldBy(uint16_t port, uint32_t uid) {
  return NotRoot(
      fmt::format("port {} on the loopback is held by {}", port, host::DescribeUser(uid)));
}

kv::Error TablesUnreadable(uint16_t port) {
  return kv::Error::Coded(kv::kCodeFailedPrecondition,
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

// The connection this process holds to the daemon's address must end in a
// socket of root's. The other end of an accepted connection is owned by the
// listener's owner.
kv::Error CheckPeer(const host::SocketAddress& address, uint16_t port) {
  const std::optional<host::SocketEntry> own = host::OwnConnectionTo(address, port);
  if (!own) return kv::Error::Plain("the connection to the daemon is gone");
  const host::PeerLookup lookup = host::LookUpPeer(*own);
  if (!lookup.readable) return TablesUnreadable(port);
  if (!lookup.peer) return kv::Error::Plain("the connection to the daemon is gone");
  if (lookup.peer->uid != 0) return HeldBy(port, lookup.peer->uid);
  return {};
}

enum class Outcome { kReady, kRefused, kTimedOut };

// Follows the channel from idle until it is ready or has failed its first
// attempt (nothing listens there).
Outcome Attempt(grpc::Channel& channel, Clock::time_point deadline) {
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

std::shared_ptr<grpc::Channel> ConnectLoopback(const LoopbackDaemon& daemon,
                                               const grpc::ChannelArguments& args,
                                               Clock::time_point deadline) {
  struct Address {
    bool allowed;
    const char* target;
    host::SocketAddress address;
  };
  const Address addresses[] = {
      {daemon.ipv4, "ipv4:127.0.0.1:", host::Ipv4Address(127, 0, 0, 1)},
      {daemon.ipv6, "ipv6:[::1]:", host::kIpv6Loopback},
  };
  // Straight to the addresses, without the resolver (resolv.conf,
  // nsswitch.conf, hosts, address sorting).
  for (const Address& a : addresses) {
    if (!a.allowed) continue;
    auto channel = grpc::CreateCustomChannel(a.target + std::to_string(daemon.port),
                                             grpc::InsecureChannelCredentials(), args);
    switch (Attempt(*channel, deadline)) {
      case Outcome::kReady:
        if (kv::Error err = CheckPeer(a.address, daemon.port)) {
          if (err.HasCode()) g_foreign = err;
          return nullptr;
        }
        return channel;
      case Outcome::kTimedOut:
        return nullptr;  // accepted but silent: no daemon of ours
      case Outcome::kRefused:
        break;
    }
  }
  return nullptr;
}

const kv::Error& ForeignDaemonError() { return g_foreign; }

}  // namespace kvapi
