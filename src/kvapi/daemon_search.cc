// Finding root's daemon without connecting, the same on every platform: the
// listeners in the socket tables, then the processes.
#include "kvapi/daemon_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host/paths.h"
#include "host/processes.h"
#include "host/socket_table.h"
#include "host/users.h"
#include "kvapi/connection_loopback.h"

namespace kvapi {

base::Error& ForeignSlot() {
  static base::Error foreign;
  return foreign;
}

namespace {

base::Error NotRoot(const std::string& who) {
  return base::Error::Coded(base::kCodeFailedPrecondition,
                            who + ", not root: kavroctl talks only to a daemon that root runs");
}

}  // namespace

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

base::Error CheckOtherEnd(const std::optional<host::SocketEntry>& own, uint16_t port) {
  if (!own) return base::Error::Plain("the connection to the daemon is gone");
  const host::PeerLookup lookup = host::LookUpPeer(*own);
  if (!lookup.readable) return TablesUnreadable(port);
  if (!lookup.peer) return base::Error::Plain("the connection to the daemon is gone");
  if (lookup.peer->uid != 0) return HeldBy(port, lookup.peer->uid);
  return {};
}

namespace {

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

}  // namespace

using Clock = std::chrono::system_clock;

std::optional<LoopbackDaemon> FindRootDaemon(int32_t port, Clock::time_point deadline) {
  ForeignSlot() = {};
  const auto p = static_cast<uint16_t>(port);
  Listeners listeners = ReadListeners(p);
  if (!listeners.readable) {
    ForeignSlot() = TablesUnreadable(p);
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
    ForeignSlot() = NotRoot(fmt::format("kavro_server (PID {}) runs as {}", daemon.other->pid,
                                        host::DescribeUser(daemon.other->uid)));
    return std::nullopt;
  }
  if (listeners.other_user) ForeignSlot() = HeldBy(p, *listeners.other_user);
  if (!listeners.readable) ForeignSlot() = TablesUnreadable(p);
  return std::nullopt;
}

const base::Error& ForeignDaemonError() { return ForeignSlot(); }

}  // namespace kvapi
