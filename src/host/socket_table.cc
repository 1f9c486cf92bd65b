/*
 * Answers who listens on a TCP port and which socket is the other end of a local connection.
 * ReadTcpListeners and LookUpPeer ask the socket diagnostics first and turn to ReadTextTables only
 * when those give no answer. OwnConnectionTo tries this process's descriptors through
 * OwnConnectionOf, and the entry it finds can go to LookUpPeer. Addresses from the text tables and
 * from the socket calls take the same 16-byte form, so they compare directly.
 */
#include "host/socket_table.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "base/fd.h"
#include "host/socket_diag.h"

namespace host {
namespace {

// The next blank-separated field of line, consumed.
std::string_view NextField(std::string_view& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  size_t end = line.find(' ', start);
  if (end == std::string_view::npos) end = line.size();
  std::string_view field = line.substr(start, end - start);
  line.remove_prefix(end);
  return field;
}

// Succeeds only when the whole text is one number that fits T: "", "12x" and, for a 16-bit port,
// "1FFFF" all fail.
template <class T>
bool ParseNumber(std::string_view text, int base, T* value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// The kernel prints each 32-bit word of an address as the number that its
// bytes, in memory, make on this host: the bytes come back by storing it.
bool ParseAddress(std::string_view hex, SocketAddress* address) {
  if (hex.size() != 8 && hex.size() != 32) return false;
  SocketAddress out{};
  const size_t words = hex.size() / 8;
  // An IPv4 address fills only the last 4 of the 16 bytes.
  uint8_t* first = hex.size() == 8 ? out.data() + 12 : out.data();
  for (size_t w = 0; w < words; ++w) {
    uint32_t word = 0;
    if (!ParseNumber(hex.substr(w * 8, 8), 16, &word)) return false;
    std::memcpy(first + w * 4, &word, 4);
  }
  if (hex.size() == 8) out[10] = out[11] = 0xff;
  *address = out;
  return true;
}

// "ADDRESS:PORT", both in hexadecimal.
bool ParseEndpoint(std::string_view text, SocketAddress* address, uint16_t* port) {
  const size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseAddress(text.substr(0, colon), address) &&
         ParseNumber(text.substr(colon + 1), 16, port);
}

std::optional<SocketEntry> ParseLine(std::string_view line) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
  std::string_view slot = NextField(line);
  // An entry starts with a slot such as "0:"; the heading's "sl" has no colon and drops out here.
  if (slot.size() < 2 || slot.back() != ':') return std::nullopt;
  SocketEntry e;
  // Each NextField call consumes a field, and || runs them left to right, so the order of these
  // tests must follow the columns.
  if (!ParseEndpoint(NextField(line), &e.local_address, &e.local_port) ||
      !ParseEndpoint(NextField(line), &e.remote_address, &e.remote_port) ||
      !ParseNumber(NextField(line), 16, &e.state)) {
    return std::nullopt;
  }
  // Unused fields must still be consumed to reach uid and inode.
  NextField(line);  // queues
  NextField(line);  // timer
  NextField(line);  // retransmits
  if (!ParseNumber(NextField(line), 10, &e.uid)) return std::nullopt;
  NextField(line);  // timeout
  if (!ParseNumber(NextField(line), 10, &e.inode)) return std::nullopt;
  return e;
}

bool ReadTable(const char* path, std::vector<SocketEntry>* entries) {
  base::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  std::string text;
  char buf[16384];
  ssize_t n;
  while ((n = read(fd.Get(), buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  // A failed read discards the text gathered so far, leaving entries untouched.
  if (n < 0) return false;
  std::vector<SocketEntry> parsed = ParseSocketTable(text);
  entries->insert(entries->end(), parsed.begin(), parsed.end());
  return true;
}

// Both text tables of this network namespace; nothing when neither can be
// read.
std::optional<std::vector<SocketEntry>> ReadTextTables() {
  std::vector<SocketEntry> entries;
  const bool v4 = ReadTable("/proc/net/tcp", &entries);
  const bool v6 = ReadTable("/proc/net/tcp6", &entries);  // absent without IPv6
  // One readable table is enough.
  if (!v4 && !v6) return std::nullopt;
  return entries;
}

// One end of a socket of this process, IPv4 addresses as ::ffff:a.b.c.d.
bool Endpoint(int fd, int (*query)(int, sockaddr*, socklen_t*), SocketAddress* address,
              uint16_t* port) {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  if (query(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return false;
  if (storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    *address = Ipv4Address(b[0], b[1], b[2], b[3]);
    *port = ntohs(in->sin_port);
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    std::memcpy(address->data(), &in6->sin6_addr, 16);
    *port = ntohs(in6->sin6_port);
    return true;
  }
  return false;
}

}  // namespace

std::vector<SocketEntry> ParseSocketTable(std::string_view text) {
  std::vector<SocketEntry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    if (auto e = ParseLine(text.substr(0, end))) entries.push_back(*e);
    // The last line may lack a newline; then there is none to step over.
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return entries;
}

std::optional<std::vector<SocketEntry>> ReadTcpListeners(uint16_t port) {
  // An empty list is still an answer: nobody listens, and the text tables are not read.
  if (auto listeners = DiagListeners(port)) return listeners;
  auto table = ReadTextTables();
  if (!table) return std::nullopt;
  std::vector<SocketEntry> listeners;
  for (const SocketEntry& e : *table) {
    if (e.state == kTcpListen && e.local_port == port) listeners.push_back(e);
  }
  return listeners;
}

std::optional<SocketEntry> OwnConnectionOf(int fd) {
  SocketEntry own;
  // getpeername fails on a descriptor that is no socket or is not connected, which rules out files
  // and listeners.
  if (!Endpoint(fd, getpeername, &own.remote_address, &own.remote_port) ||
      !Endpoint(fd, getsockname, &own.local_address, &own.local_port)) {
    return std::nullopt;
  }
  // The state is set here, not queried; uid and inode stay 0.
  own.state = kTcpEstablished;
  return own;
}

std::optional<SocketEntry> OwnConnectionTo(const SocketAddress& address, uint16_t port) {
  base::UniqueDir fds(opendir("/proc/self/fd"));
  if (!fds) return std::nullopt;
  while (dirent* e = readdir(fds.Get())) {
    int fd = 0;
    const std::string_view name = e->d_name;
    // Skips "." and "..", which are no numbers, and the descriptor of this listing itself.
    if (!ParseNumber(name, 10, &fd) || fd == dirfd(fds.Get())) continue;
    const std::optional<SocketEntry> own = OwnConnectionOf(fd);
    if (own && own->remote_address == address && own->remote_port == port) return own;
  }
  return std::nullopt;
}

PeerLookup LookUpPeer(const SocketEntry& own) {
  PeerLookup out;
  // The ends are swapped, because the peer's local end is our remote one: for our port 40000
  // connected to 443, it asks for local 443 and remote 40000.
  const DiagLookup diag =
      DiagConnection(own.remote_address, own.remote_port, own.local_address, own.local_port);
  // Answered without a socket means that the connection is gone, so the tables are not tried.
  if (diag.answered) {
    out.peer = diag.socket;
    return out;
  }
  const auto table = ReadTextTables();
  if (!table) {
    out.readable = false;
    return out;
  }
  // PeerOf swaps the ends itself, so own is passed as it is.
  out.peer = PeerOf(*table, own);
  return out;
}

}  // namespace host
