// Decimal text of the 128-bit counters that NVMe logs carry as two 64-bit
// halves.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// high * 2^64 + low in decimal, without leading zeros ("0" for zero).
std::string Uint128Str(uint64_t low, uint64_t high);

}  // namespace common
