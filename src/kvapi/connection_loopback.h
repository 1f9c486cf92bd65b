// The connection to root's daemon on this host's loopback. Only a daemon that
// root runs is spoken to: before anything is sent, the kernel's socket tables
// must show that root owns the listeners a connection can reach and, once
// connected, the other end of the connection, and a kavro_server process of
// root's must run. The client makes the connection itself and gRPC only gets
// the connected socket, so no connection is made that these checks did not
// pass: gRPC cannot reconnect on its own, nor go through a proxy or the
// resolver.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/fd.h"

namespace grpc {
class Channel;
class ChannelArguments;
}  // namespace grpc

namespace kvapi {

// Where root's daemon listens: the loopback addresses a connection may use.
struct LoopbackDaemon {
  uint16_t port = 0;
  bool ipv4 = false;  // 127.0.0.1
  bool ipv6 = false;  // ::1
};

// Root's daemon on port, found without connecting: the socket tables first
// (who listens, small), then the processes (a kavro_server of root's). While
// such a process runs with nothing listening yet, waits for a listener until
// the deadline, as for a daemon still starting. Nothing when there is no such
// daemon; ForeignDaemonError then tells whether another user holds its place.
std::optional<LoopbackDaemon> FindRootDaemon(int32_t port,
                                             std::chrono::system_clock::time_point deadline);

// A TCP connection to the daemon found, 127.0.0.1 first, then ::1 (when the
// first refuses), whose other end is a socket of root's; nothing has been
// written to it. No address when no connection is made by the deadline or
// it reached a socket that is not root's (closed at once). On Windows, whose
// gRPC takes no connected socket, only the address is chosen here and
// ChannelOn connects and checks.
struct LoopbackConnection {
  base::UniqueFd fd;
  std::string address;  // "127.0.0.1:PORT" or "[::1]:PORT"
};
LoopbackConnection ConnectLoopback(const LoopbackDaemon& daemon,
                                   std::chrono::system_clock::time_point deadline);

// The gRPC channel on that connection (nullptr when there is none by the
// deadline, or its other end is not root's).
std::shared_ptr<grpc::Channel> ChannelOn(LoopbackConnection connection,
                                         const grpc::ChannelArguments& args,
                                         std::chrono::system_clock::time_point deadline);

// Why the last search or connection gave nothing, when it is not simply that
// no daemon runs: a listener, a connection's other end or the kavro_server
// process belongs to another user than root (code 9, naming the user), or
// the socket tables cannot be read. No error otherwise.
const base::Error& ForeignDaemonError();

}  // namespace kvapi
