// Who listens on a TCP port and who owns each end of a connection, from the
// IP helper's tables (GetExtendedTcpTable), which name each socket's owning
// process. An entry's owner ID is 0 when that process runs as LocalSystem or
// as an elevated administrator, otherwise its process ID (host/win/account.h).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "host/socket_table.h"
#include "host/win/account.h"

namespace host {
namespace {

uint8_t StateOf(DWORD state) {
  switch (state) {
    case MIB_TCP_STATE_LISTEN:
      return kTcpListen;
    case MIB_TCP_STATE_ESTAB:
      return kTcpEstablished;
    default:
      return 0;
  }
}

uint16_t PortOf(DWORD port) { return ntohs(static_cast<u_short>(port)); }

SocketAddress FromIpv4(DWORD address) {
  const auto* b = reinterpret_cast<const uint8_t*>(&address);  // network order
  return Ipv4Address(b[0], b[1], b[2], b[3]);
}

SocketAddress FromIpv6(const UCHAR* address) {
  SocketAddress out{};
  std::memcpy(out.data(), address, 16);
  return out;
}

// One family's table of the given class; false when it cannot be read.
bool ReadTable(ULONG family, TCP_TABLE_CLASS table_class, std::vector<unsigned char>* buf) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto size = static_cast<DWORD>(buf->size());
    const DWORD rc = GetExtendedTcpTable(buf->empty() ? nullptr : buf->data(), &size, FALSE, family,
                                         table_class, 0);
    if (rc == NO_ERROR) return true;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return false;
    buf->resize(size + 4096);  // the table may grow meanwhile
  }
  return false;
}

// The sockets of both families of one class. With owners, each owning
// process's token is read once per entry that passes keep.
template <class Keep>
std::optional<std::vector<SocketEntry>> ReadEntries(TCP_TABLE_CLASS table_class, Keep keep,
                                                    bool owners) {
  std::vector<SocketEntry> out;
  std::vector<unsigned char> v4;
  std::vector<unsigned char> v6;
  const bool have_v4 = ReadTable(AF_INET, table_class, &v4);
  const bool have_v6 = ReadTable(AF_INET6, table_class, &v6);
  if (!have_v4 && !have_v6) return std::nullopt;
  std::vector<DWORD> pids;
  if (have_v4) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      SocketEntry e;
      e.local_address = FromIpv4(row.dwLocalAddr);
      e.local_port = PortOf(row.dwLocalPort);
      e.remote_address = FromIpv4(row.dwRemoteAddr);
      e.remote_port = PortOf(row.dwRemotePort);
      e.state = StateOf(row.dwState);
      if (!keep(e)) continue;
      out.push_back(e);
      pids.push_back(row.dwOwningPid);
    }
  }
  if (have_v6) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      SocketEntry e;
      e.local_address = FromIpv6(row.ucLocalAddr);
      e.local_port = PortOf(row.dwLocalPort);
      e.remote_address = FromIpv6(row.ucRemoteAddr);
      e.remote_port = PortOf(row.dwRemotePort);
      e.state = StateOf(row.dwState);
      if (!keep(e)) continue;
      out.push_back(e);
      pids.push_back(row.dwOwningPid);
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].inode = pids[i];
    out[i].uid = owners ? win::OwnerIdOfSocket(pids[i]) : win::kUnknownOwner;
  }
  return out;
}

}  // namespace

std::optional<std::vector<SocketEntry>> ReadTcpListeners(uint16_t port) {
  return ReadEntries(
      TCP_TABLE_OWNER_PID_LISTENER,
      [port](const SocketEntry& e) { return e.state == kTcpListen && e.local_port == port; }, true);
}

PeerLookup LookUpPeer(const SocketEntry& own) {
  PeerLookup out;
  auto entries = ReadEntries(
      TCP_TABLE_OWNER_PID_CONNECTIONS,
      [&](const SocketEntry& e) {
        return e.local_address == own.remote_address && e.local_port == own.remote_port &&
               e.remote_address == own.local_address && e.remote_port == own.local_port;
      },
      true);
  if (!entries) {
    out.readable = false;
    return out;
  }
  out.peer = PeerOf(*entries, own);
  return out;
}

}  // namespace host
