// TCP sockets as the kernel's socket diagnostics (NETLINK_SOCK_DIAG) report
// them. The kernel does the filtering: a listener query walks only the
// listening sockets and a connection query finds one socket by its two ends,
// so both cost the same however many connections the host holds, where
// /proc/net/tcp formats every socket (TIME_WAIT ones included) as text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/socket_table.h"

namespace host {

// The TCP sockets that listen on port, IPv4 and IPv6; nothing when the
// kernel does not answer (no diagnostics module, a filtered netlink family).
std::optional<std::vector<SocketEntry>> DiagListeners(uint16_t port);

// The established TCP socket whose own end is local:local_port and whose other
// end is remote:remote_port.
struct DiagLookup {
  bool answered = false;              // false: ask the text tables instead
  std::optional<SocketEntry> socket;  // none: no such connection
};
DiagLookup DiagConnection(const SocketAddress& local, uint16_t local_port,
                          const SocketAddress& remote, uint16_t remote_port);

}  // namespace host
