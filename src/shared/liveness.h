// The liveness check's shared secret rule: the daemon answers a Ping with the
// seed combined by exclusive or with this mask.
#pragma once

#include <cstdint>

namespace shared {

inline constexpr uint32_t kLivenessMask = 0x4B415652;

}  // namespace shared
