// What the daemon search (daemon_search.cc) shares with each platform's
// connection code: the reason kept for ForeignDaemonError and the errors
// that name an owner other than root.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace kvapi {

// The error ForeignDaemonError returns.
base::Error& ForeignSlot();

// Code 9: the port is held by uid, not root.
base::Error HeldBy(uint16_t port, uint32_t uid);

// Code 9: the socket tables cannot be read.
base::Error TablesUnreadable(uint16_t port);

}  // namespace kvapi
