// Who listens on a TCP port and who owns each end of a connection, as the
// kernel keeps them: its socket diagnostics first, its text tables
// (/proc/net/tcp and /proc/net/tcp6) where those do not answer. Nothing here
// touches the processes themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host {

// An address as IPv6 bytes in network order; IPv4 ones as ::ffff:a.b.c.d.
using SocketAddress = std::array<uint8_t, 16>;

inline constexpr uint8_t kTcpEstablished = 0x01;
inline constexpr uint8_t kTcpListen = 0x0A;

struct SocketEntry {
  SocketAddress local_address{};
  uint16_t local_port = 0;
  SocketAddress remote_address{};
  uint16_t remote_port = 0;
  uint8_t state = 0;
  uint32_t uid = 0;  // the socket's owner
  uint64_t inode = 0;
};

SocketAddress Ipv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
inline constexpr SocketAddress kIpv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
inline constexpr SocketAddress kIpv6Any{};

// The entries of one table's text, IPv4 or IPv6 alike; lines that are not
// entries (the heading, anything malformed) are skipped.
std::vector<SocketEntry> ParseSocketTable(std::string_view text);

// The sockets that listen on port in this network namespace; nothing when
// the kernel tells neither way.
std::optional<std::vector<SocketEntry>> ReadTcpListeners(uint16_t port);

// This process's own end of the connected TCP socket fd; nothing when fd is
// no connected socket.
std::optional<SocketEntry> OwnConnectionOf(int fd);

// This process's own end of its TCP connection to address:port, from its
// descriptors (Linux; on Windows the client takes its end from gRPC's).
std::optional<SocketEntry> OwnConnectionTo(const SocketAddress& address, uint16_t port);

// The other end of this host's connection own.
struct PeerLookup {
  bool readable = true;             // false: the kernel tells neither way
  std::optional<SocketEntry> peer;  // none: the connection is gone
};
PeerLookup LookUpPeer(const SocketEntry& own);

// The listeners on port that a connection to 127.0.0.1 (ipv4) or to ::1
// (ipv6) can reach. An IPv4 socket on 127.0.0.1 or 0.0.0.0 takes the IPv4
// connection before any IPv6 one; only without one may an IPv6 socket on ::
// take it (unless it is IPv6-only, which the table does not tell).
struct LoopbackListeners {
  std::vector<SocketEntry> ipv4;
  std::vector<SocketEntry> ipv6;
};
LoopbackListeners ListenersOnLoopback(const std::vector<SocketEntry>& table, uint16_t port);

// The other end of an established connection, when it is on this host.
std::optional<SocketEntry> PeerOf(const std::vector<SocketEntry>& table, const SocketEntry& end);

}  // namespace host
