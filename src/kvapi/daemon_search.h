// What the daemon search (daemon_search.cc) shares with each platform's
// connection code: the reason kept for ForeignDaemonError, the errors that
// name an owner other than root, and the check of a connection's other end.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "host/socket_table.h"

namespace kvapi {

// The error ForeignDaemonError returns.
base::Error& ForeignSlot();

// Code 9: the port is held by uid, not root.
base::Error HeldBy(uint16_t port, uint32_t uid);

// Code 9: the socket tables cannot be read.
base::Error TablesUnreadable(uint16_t port);

// Whether the other end of a connection to the daemon on port is a socket of
// root's (the other end of an accepted connection is owned by the
// listener's owner), given this process's own end as the socket tables show
// it (nothing: no such connection). No error when it is; HeldBy or
// TablesUnreadable (code 9), or a plain error when the connection is gone.
base::Error CheckOtherEnd(const std::optional<host::SocketEntry>& own, uint16_t port);

}  // namespace kvapi
