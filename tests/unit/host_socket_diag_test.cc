// The kernel's socket diagnostics against real sockets of this process: a
// listener on a free loopback port, then both ends of a connection to it, for
// each way the daemon may listen (IPv4, IPv6, IPv4 through a dual-stack IPv6
// socket as gRPC opens it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/fd.h"
#include "host/socket_diag.h"
#include "host/socket_table.h"

namespace {

struct Case {
  const char* what;
  int family;                   // of the listening socket
  host::SocketAddress address;  // where it listens, as the tables show it
  host::SocketAddress connect_to;
};

sockaddr_in6 ToSockaddr6(const host::SocketAddress& a, uint16_t port) {
  sockaddr_in6 s{};
  s.sin6_family = AF_INET6;
  s.sin6_port = htons(port);
  std::memcpy(&s.sin6_addr, a.data(), 16);
  return s;
}

sockaddr_in ToSockaddr4(const host::SocketAddress& a, uint16_t port) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(port);
  std::memcpy(&s.sin_addr, a.data() + 12, 4);
  return s;
}

// Binds (port 0: the kernel picks) or connects fd to address:port.
int Join(int fd, int family, const host::SocketAddress& a, uint16_t port, bool bind_it) {
  if (family == AF_INET) {
    sockaddr_in s = ToSockaddr4(a, port);
    auto* p = reinterpret_cast<sockaddr*>(&s);
    return bind_it ? bind(fd, p, sizeof s) : connect(fd, p, sizeof s);
  }
  sockaddr_in6 s = ToSockaddr6(a, port);
  auto* p = reinterpret_cast<sockaddr*>(&s);
  return bind_it ? bind(fd, p, sizeof s) : connect(fd, p, sizeof s);
}

uint64_t InodeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

TEST(SocketDiag, FindsTheListenerAndBothEndsOfAConnection) {
  const Case cases[] = {
      {"IPv4", AF_INET, host::Ipv4Address(127, 0, 0, 1), host::Ipv4Address(127, 0, 0, 1)},
      {"IPv6", AF_INET6, host::kIpv6Loopback, host::kIpv6Loopback},
      {"IPv4 on a dual-stack socket", AF_INET6, host::Ipv4Address(127, 0, 0, 1),
       host::Ipv4Address(127, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::UniqueFd listener(socket(c.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.Valid());
    if (Join(listener.Get(), c.family, c.address, 0, /*bind_it=*/true) != 0) {
      GTEST_SKIP() << "no " << c.what << " loopback here";
    }
    ASSERT_EQ(listen(listener.Get(), 1), 0);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &len), 0);
    const uint16_t port =
        ntohs(c.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);

    const auto listeners = host::DiagListeners(port);
    ASSERT_TRUE(listeners) << "the kernel's socket diagnostics do not answer";
    ASSERT_EQ(listeners->size(), 1u);
    EXPECT_EQ((*listeners)[0].local_address, c.address);
    EXPECT_EQ((*listeners)[0].uid, geteuid());
    EXPECT_EQ((*listeners)[0].inode, InodeOf(listener.Get()));

    // The client connects the way gRPC does: an IPv6 socket, IPv4 mapped.
    base::UniqueFd client(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(Join(client.Get(), AF_INET6, c.connect_to, port, /*bind_it=*/false), 0);
    base::UniqueFd accepted(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.Valid());

    const auto own = host::OwnConnectionTo(c.connect_to, port);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->remote_port, port);
    const host::PeerLookup peer = host::LookUpPeer(*own);
    ASSERT_TRUE(peer.readable);
    ASSERT_TRUE(peer.peer);
    EXPECT_EQ(peer.peer->inode, InodeOf(accepted.Get()));
    EXPECT_EQ(peer.peer->local_port, port);
    EXPECT_EQ(peer.peer->remote_port, own->local_port);
    EXPECT_EQ(peer.peer->uid, geteuid());

    // A server end that has closed is no peer: the kernel's minimal socket
    // for it (FIN_WAIT2, TIME_WAIT) shows uid 0 whoever owned it.
    accepted.Reset();
    const host::PeerLookup closed = host::LookUpPeer(*own);
    EXPECT_TRUE(closed.readable);
    EXPECT_FALSE(closed.peer);
  }
}

}  // namespace
