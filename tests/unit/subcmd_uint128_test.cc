/*
 * Checks that two 64-bit halves are printed as one decimal number, high * 2^64 + low.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "subcmd/describe/uint128_str.h"

namespace common {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(Uint128StrTest, HighHalfCounts) {
  struct Case {
    // The low half comes first, as in the call: {5, 1} is 18446744073709551616 + 5. Swapped halves
    // would show in the rows where they differ.
    uint64_t low, high;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0"},
      {7, 0, "7"},
      {kMax, 0, "18446744073709551615"},
      {0, 1, "18446744073709551616"},
      {5, 1, "18446744073709551621"},
      {kMax, 1, "36893488147419103231"},
      {0, kMax, "340282366920938463444927863358058659840"},
      {kMax, kMax, "340282366920938463463374607431768211455"},
      {687399551400673280ULL, 5421010862427522170ULL, "100000000000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uint128Str(c.low, c.high), c.text) << c.low << " " << c.high;
  }
}

}  // namespace
}  // namespace common
