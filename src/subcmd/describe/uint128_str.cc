/*
 * Converts a 128-bit number, given as two 64-bit halves, to decimal.
 */
#include "subcmd/describe/uint128_str.h"

#include <algorithm>

namespace common {

std::string Uint128Str(uint64_t low, uint64_t high) {
  unsigned __int128 value = (static_cast<unsigned __int128>(high) << 64) | low;
  std::string digits;
  // Digits come out lowest first; running once even for zero yields "0".
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace common
