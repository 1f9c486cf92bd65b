// The kernel texts the daemon check reads (the TCP socket tables, a process's
// status) and the passwd text that names a listener's owner. Each parser
// gives at most one result per line; the listeners it reports are on the
// asked port and listening; a name it reports is plain.
#include <algorithm>
#include <cstdlib>

#include "fuzz_input.h"
#include "host/processes.h"
#include "host/socket_table.h"
#include "host/users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  const size_t lines = std::count(text.begin(), text.end(), '\n') + 1;

  const std::vector<host::SocketEntry> table = host::ParseSocketTable(text);
  if (table.size() > lines) std::abort();
  const uint16_t port = table.empty() ? 50056 : table.front().local_port;
  const host::LoopbackListeners on = host::ListenersOnLoopback(table, port);
  for (const auto* family : {&on.ipv4, &on.ipv6}) {
    for (const host::SocketEntry& e : *family) {
      if (e.local_port != port || e.state != host::kTcpListen) std::abort();
    }
  }
  for (const host::SocketEntry& e : table) {
    if (auto peer = host::PeerOf(table, e)) {
      if (peer->local_port != e.remote_port || peer->remote_port != e.local_port) std::abort();
    }
  }

  (void)host::EffectiveUidInStatus(text);

  const uint32_t uid = table.empty() ? 0 : table.front().uid;
  if (auto name = host::UserNameInPasswd(text, uid)) {
    if (name->empty() || name->find_first_of(":\n\x1b") != std::string::npos) std::abort();
  }
  return 0;
}
