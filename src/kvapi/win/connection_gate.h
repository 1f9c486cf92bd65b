// gRPC's TCP client on Windows, behind a gate: Windows' gRPC takes no
// connected socket, so it makes the connection itself, and the gate makes
// that the only one. It lets through exactly the connections ChannelOn
// allows, one each, and hands a connection to gRPC (whose first bytes, the
// HTTP/2 preface, follow at once) only when its other end passed the same
// owner check as on Linux. A reconnect of gRPC's own is refused, so a later
// call fails as with a daemon that does not answer (code 14), as it does on
// Linux, where the channel has no address to reconnect to.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace kvapi::win {

// Installs the gate in place of the Windows TCP client (once; gRPC must be
// initialised) and allows its next connection, to port on the loopback.
void AllowOneConnection(uint16_t port);

// Why the gate closed the connection it allowed last, when its other end is
// another user's or cannot be told (code 9); no error otherwise.
base::Error LastRefusal();

}  // namespace kvapi::win
