#include "host/socket_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "base/fd.h"
#include "base/io.h"

namespace host {
namespace {

constexpr uint32_t kSequence = 1;

// A query with a filter that keeps the sockets whose local port is port: one
// "source port equals" condition whose yes leads to the end (keep) and whose
// no leads past it (drop).
struct PortFilter {
  nlattr attr;
  inet_diag_bc_op equals;
  inet_diag_bc_op port;
};
struct DumpRequest {
  nlmsghdr header;
  inet_diag_req_v2 query;
  PortFilter filter;
};
struct LookupRequest {
  nlmsghdr header;
  inet_diag_req_v2 query;
};

bool IsIpv4(const SocketAddress& a) {
  return std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         a[10] == 0xff && a[11] == 0xff;
}

// The kernel's 4 words of an address, network byte order as in memory.
void PutAddress(const SocketAddress& a, uint8_t family, uint32_t (&words)[4]) {
  if (family == AF_INET) {
    std::memcpy(&words[0], a.data() + 12, 4);
  } else {
    std::memcpy(&words[0], a.data(), 16);
  }
}

SocketAddress GetAddress(const uint32_t (&words)[4], uint8_t family) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&words[0]);
  if (family == AF_INET) return Ipv4Address(bytes[0], bytes[1], bytes[2], bytes[3]);
  SocketAddress a{};
  std::memcpy(a.data(), bytes, a.size());
  return a;
}

SocketEntry ToEntry(const inet_diag_msg& m) {
  SocketEntry e;
  e.local_address = GetAddress(m.id.idiag_src, m.idiag_family);
  e.local_port = ntohs(m.id.idiag_sport);
  e.remote_address = GetAddress(m.id.idiag_dst, m.idiag_family);
  e.remote_port = ntohs(m.id.idiag_dport);
  e.state = m.idiag_state;
  e.uid = m.idiag_uid;
  e.inode = m.idiag_inode;
  return e;
}

base::UniqueFd OpenDiag() {
  return base::UniqueFd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

struct Answer {
  bool answered = false;
  std::vector<SocketEntry> sockets;  // none for a lookup that found nothing
};

enum class Step { kNext, kDone, kFailed };

// One message of an answer: a socket, the end of a dump, or an error (for a
// lookup, "no such socket" is an answer too).
Step Take(const nlmsghdr& h, bool dump, Answer* answer) {
  if (h.nlmsg_seq != kSequence) return Step::kNext;
  if (h.nlmsg_type == NLMSG_DONE) return Step::kDone;
  if (h.nlmsg_type == NLMSG_ERROR) {
    const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(&h));
    const bool no_such_socket =
        !dump && h.nlmsg_len >= NLMSG_LENGTH(sizeof *err) && err->error == -ENOENT;
    return no_such_socket ? Step::kDone : Step::kFailed;
  }
  if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY || h.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return Step::kNext;
  }
  answer->sockets.push_back(ToEntry(*static_cast<const inet_diag_msg*>(NLMSG_DATA(&h))));
  return dump ? Step::kNext : Step::kDone;
}

// Sends one request and gathers the sockets of its answer: every message up
// to the end of a dump, or the one message of a lookup.
Answer Ask(int fd, const void* request, size_t size, bool dump) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, request, size, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(size)) {
    return {};
  }
  // A dump comes in messages of up to 32 KiB; words keep the headers aligned.
  std::vector<uint64_t> buffer(size_t{64} * 1024 / sizeof(uint64_t));
  const auto* bytes = reinterpret_cast<const char*>(buffer.data());
  Answer answer;
  for (;;) {
    const ssize_t n = base::RetryOnInterrupt(
        [&] { return recv(fd, buffer.data(), buffer.size() * sizeof(uint64_t), 0); });
    if (n <= 0) return {};
    const auto got = static_cast<size_t>(n);
    for (size_t at = 0; at + sizeof(nlmsghdr) <= got;) {
      const auto* h = reinterpret_cast<const nlmsghdr*>(bytes + at);
      if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > got - at) return {};
      switch (Take(*h, dump, &answer)) {
        case Step::kDone:
          answer.answered = true;
          return answer;
        case Step::kFailed:
          return {};
        case Step::kNext:
          break;
      }
      at += NLMSG_ALIGN(h->nlmsg_len);
    }
  }
}

}  // namespace

std::optional<std::vector<SocketEntry>> DiagListeners(uint16_t port) {
  base::UniqueFd fd = OpenDiag();
  if (!fd.Valid()) return std::nullopt;
  std::vector<SocketEntry> listeners;
  bool any_family = false;
  for (uint8_t family : {uint8_t{AF_INET}, uint8_t{AF_INET6}}) {
    DumpRequest r{};
    r.header.nlmsg_len = sizeof r;
    r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    r.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    r.header.nlmsg_seq = kSequence;
    r.query.sdiag_family = family;
    r.query.sdiag_protocol = IPPROTO_TCP;
    r.query.idiag_states = 1U << kTcpListen;
    r.filter.attr.nla_len = sizeof r.filter;
    r.filter.attr.nla_type = INET_DIAG_REQ_BYTECODE;
    r.filter.equals.code = INET_DIAG_BC_S_EQ;
    r.filter.equals.yes = sizeof r.filter.equals + sizeof r.filter.port;
    r.filter.equals.no = r.filter.equals.yes + 4;
    r.filter.port.no = port;
    Answer answer = Ask(fd.Get(), &r, sizeof r, /*dump=*/true);
    // A host without IPv6 refuses that family and still answers for IPv4.
    if (!answer.answered) continue;
    any_family = true;
    for (const SocketEntry& e : answer.sockets) {
      if (e.state == kTcpListen && e.local_port == port) listeners.push_back(e);
    }
  }
  if (!any_family) return std::nullopt;
  return listeners;
}

DiagLookup DiagConnection(const SocketAddress& local, uint16_t local_port,
                          const SocketAddress& remote, uint16_t remote_port) {
  base::UniqueFd fd = OpenDiag();
  if (!fd.Valid()) return {};
  // A connection over IPv4 is found by its IPv4 addresses, whether its
  // socket is IPv4 or a dual-stack IPv6 one.
  const uint8_t family = IsIpv4(local) && IsIpv4(remote) ? AF_INET : AF_INET6;
  LookupRequest r{};
  r.header.nlmsg_len = sizeof r;
  r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  r.header.nlmsg_flags = NLM_F_REQUEST;
  r.header.nlmsg_seq = kSequence;
  r.query.sdiag_family = family;
  r.query.sdiag_protocol = IPPROTO_TCP;
  r.query.idiag_states = ~0U;
  r.query.id.idiag_sport = htons(local_port);
  r.query.id.idiag_dport = htons(remote_port);
  PutAddress(local, family, r.query.id.idiag_src);
  PutAddress(remote, family, r.query.id.idiag_dst);
  r.query.id.idiag_cookie[0] = r.query.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const Answer answer = Ask(fd.Get(), &r, sizeof r, /*dump=*/false);
  DiagLookup out;
  out.answered = answer.answered;
  // Only an established connection counts: without one the kernel may answer
  // with the port's listener, and a closing end's minimal socket (FIN_WAIT2,
  // TIME_WAIT) shows uid 0 whoever owned it.
  if (!answer.sockets.empty() && answer.sockets[0].state == kTcpEstablished &&
      answer.sockets[0].local_port == local_port && answer.sockets[0].remote_port == remote_port) {
    out.socket = answer.sockets[0];
  }
  return out;
}

}  // namespace host
