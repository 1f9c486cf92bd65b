// Who listens on a TCP port and who owns each end of a connection, from the
// IP helper's tables (GetExtendedTcpTable), which name each socket's owning
// process. An entry's owner ID is 0 when that process runs as LocalSystem or
// as an elevated administrator, otherwise its process ID (host/win/account.h).
//
// Under Wine the tables name no owner (see win::OwnerIdOfSocket), and asking
// for the owners costs much: Wine looks for each row's socket among the
// descriptors of every process of the prefix, one request at a time for all
// of them, so a dozen clients at once wait seconds each. There the tables are
// read without owners, which tells the same.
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

// A row of either family's table: its entry and its owning process (0 where
// the table names none).
struct Row {
  SocketEntry entry;
  DWORD pid = 0;
};

// The entry of a row, whichever table it came from: the tables name the
// same fields differently.
SocketEntry EntryOf(const SocketAddress& local, DWORD local_port, const SocketAddress& remote,
                    DWORD remote_port, DWORD state) {
  SocketEntry e;
  e.local_address = local;
  e.local_port = PortOf(local_port);
  e.remote_address = remote;
  e.remote_port = PortOf(remote_port);
  e.state = StateOf(state);
  return e;
}

// An IPv4 row, with its owner (MIB_TCPROW_OWNER_PID) or without (MIB_TCPROW).
template <class Ipv4Row>
SocketEntry EntryOf(const Ipv4Row& row) {
  return EntryOf(FromIpv4(row.dwLocalAddr), row.dwLocalPort, FromIpv4(row.dwRemoteAddr),
                 row.dwRemotePort, row.dwState);
}

SocketEntry EntryOf(const MIB_TCP6ROW_OWNER_PID& row) {
  return EntryOf(FromIpv6(row.ucLocalAddr), row.dwLocalPort, FromIpv6(row.ucRemoteAddr),
                 row.dwRemotePort, row.dwState);
}

SocketEntry EntryOf(const MIB_TCP6ROW& row) {
  return EntryOf(FromIpv6(row.LocalAddr.s6_addr), row.dwLocalPort, FromIpv6(row.RemoteAddr.s6_addr),
                 row.dwRemotePort, static_cast<DWORD>(row.State));
}

DWORD PidOf(const MIB_TCPROW_OWNER_PID& row) { return row.dwOwningPid; }
DWORD PidOf(const MIB_TCP6ROW_OWNER_PID& row) { return row.dwOwningPid; }
DWORD PidOf(const MIB_TCPROW&) { return 0; }
DWORD PidOf(const MIB_TCP6ROW&) { return 0; }

// The rows of one table that pass keep, appended to out.
template <class Table, class Keep>
void AppendRows(const std::vector<unsigned char>& buf, Keep& keep, std::vector<Row>* out) {
  const auto* table = reinterpret_cast<const Table*>(buf.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    Row r{EntryOf(table->table[i]), PidOf(table->table[i])};
    if (keep(r.entry)) out->push_back(r);
  }
}

// The sockets of both families, listeners or connections, that pass keep.
template <class Keep>
std::optional<std::vector<Row>> ReadRows(bool listeners, Keep keep) {
  const bool wine = win::UnderWine();
  TCP_TABLE_CLASS table_class;
  if (wine) {
    table_class = listeners ? TCP_TABLE_BASIC_LISTENER : TCP_TABLE_BASIC_CONNECTIONS;
  } else {
    table_class = listeners ? TCP_TABLE_OWNER_PID_LISTENER : TCP_TABLE_OWNER_PID_CONNECTIONS;
  }
  std::vector<unsigned char> v4;
  std::vector<unsigned char> v6;
  const bool have_v4 = ReadTable(AF_INET, table_class, &v4);
  const bool have_v6 = ReadTable(AF_INET6, table_class, &v6);
  if (!have_v4 && !have_v6) return std::nullopt;
  std::vector<Row> out;
  if (have_v4) {
    if (wine) {
      AppendRows<MIB_TCPTABLE>(v4, keep, &out);
    } else {
      AppendRows<MIB_TCPTABLE_OWNER_PID>(v4, keep, &out);
    }
  }
  if (have_v6) {
    if (wine) {
      AppendRows<MIB_TCP6TABLE>(v6, keep, &out);
    } else {
      AppendRows<MIB_TCP6TABLE_OWNER_PID>(v6, keep, &out);
    }
  }
  return out;
}

// The entries of rows, each owning process's token read once per entry.
std::vector<SocketEntry> EntriesOf(const std::vector<Row>& rows) {
  std::vector<SocketEntry> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    SocketEntry e = r.entry;
    e.inode = r.pid;
    e.uid = win::OwnerIdOfSocket(r.pid);
    out.push_back(e);
  }
  return out;
}

}  // namespace

std::optional<std::vector<SocketEntry>> ReadTcpListeners(uint16_t port) {
  const auto rows = ReadRows(
      true, [port](const SocketEntry& e) { return e.state == kTcpListen && e.local_port == port; });
  if (!rows) return std::nullopt;
  return EntriesOf(*rows);
}

PeerLookup LookUpPeer(const SocketEntry& own) {
  PeerLookup out;
  const auto rows = ReadRows(false, [&](const SocketEntry& e) {
    return e.local_address == own.remote_address && e.local_port == own.remote_port &&
           e.remote_address == own.local_address && e.remote_port == own.local_port;
  });
  if (!rows) {
    out.readable = false;
    return out;
  }
  out.peer = PeerOf(EntriesOf(*rows), own);
  return out;
}

}  // namespace host
