// What the socket tables mean for a connection to the loopback, whichever
// platform's table the entries came from.
#include <utility>

#include "host/socket_table.h"

namespace host {
namespace {

constexpr SocketAddress kIpv4Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
constexpr SocketAddress kIpv4Any{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

bool Listens(const SocketEntry& e, uint16_t port, const SocketAddress& address) {
  return e.state == kTcpListen && e.local_port == port && e.local_address == address;
}

}  // namespace

SocketAddress Ipv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}

LoopbackListeners ListenersOnLoopback(const std::vector<SocketEntry>& table, uint16_t port) {
  LoopbackListeners out;
  std::vector<SocketEntry> dual_stack;
  for (const SocketEntry& e : table) {
    if (Listens(e, port, kIpv4Loopback) || Listens(e, port, kIpv4Any)) out.ipv4.push_back(e);
    if (Listens(e, port, kIpv6Loopback) || Listens(e, port, kIpv6Any)) out.ipv6.push_back(e);
    if (Listens(e, port, kIpv6Any)) dual_stack.push_back(e);
  }
  // An IPv4 listener on the port leaves :: only to IPv6-only sockets: a
  // dual-stack one could not have been bound beside it.
  if (out.ipv4.empty()) out.ipv4 = std::move(dual_stack);
  return out;
}

std::optional<SocketEntry> PeerOf(const std::vector<SocketEntry>& table, const SocketEntry& end) {
  for (const SocketEntry& e : table) {
    if (e.state == kTcpEstablished && e.local_address == end.remote_address &&
        e.local_port == end.remote_port && e.remote_address == end.local_address &&
        e.remote_port == end.local_port) {
      return e;
    }
  }
  return std::nullopt;
}

}  // namespace host
