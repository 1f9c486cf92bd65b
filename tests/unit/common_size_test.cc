/*
 * Checks the conversion between byte counts and readable sizes in both directions. Formatting
 * rounds to a short decimal or binary string, while parsing must be exact over the whole uint64_t
 * range. The two are therefore not inverses: 1023 prints as "1.0 kB", which parses back as 1000.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/size_str.h"

namespace common {
namespace {

constexpr uint64_t kMax = UINT64_MAX;

// The unit is chosen before rounding, so 999999 prints as "1000 kB" and not "1.0 MB". One decimal
// is kept only while the rounded value is below ten: 9949 gives "9.9 kB", but 9950 is 9.95 and
// becomes "10 kB".
TEST(SizeStrTest, DecimalAndBinary) {
  struct Case {
    uint64_t bytes;
    std::string decimal, binary;
  } cases[] = {
      {0, "0 B", "0 B"},
      {9, "9 B", "9 B"},
      {10, "10 B", "10 B"},
      {999, "999 B", "999 B"},
      {1000, "1.0 kB", "1000 B"},
      {1023, "1.0 kB", "1023 B"},
      {1024, "1.0 kB", "1.0 KiB"},
      {1536, "1.5 kB", "1.5 KiB"},
      {9949, "9.9 kB", "9.7 KiB"},
      {9950, "10 kB", "9.7 KiB"},
      {999999, "1000 kB", "977 KiB"},
      {1000000, "1.0 MB", "977 KiB"},
      {1048576, "1.0 MB", "1.0 MiB"},
      // 100.5 and 101.5 units print rounded half to even.
      {100500, "100 kB", "98 KiB"},
      {101500, "102 kB", "99 KiB"},
      {10000000000ULL, "10 GB", "9.3 GiB"},
      {10737418240ULL, "11 GB", "10 GiB"},
      {1610612736ULL, "1.6 GB", "1.5 GiB"},
      {999999999999ULL, "1000 GB", "931 GiB"},
      {1000000000000ULL, "1.0 TB", "931 GiB"},
      {1ULL << 60, "1.2 EB", "1.0 EiB"},
      {kMax - 511, "18 EB", "16 EiB"},
      {kMax, "18 EB", "16 EiB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecimalSizeStr(c.bytes), c.decimal) << c.bytes;
    EXPECT_EQ(BinarySizeStr(c.bytes), c.binary) << c.bytes;
  }
}

// Commas are dropped wherever they stand in the number, so "1,5M" is 15 million. The unit ignores
// case and trailing blanks, and a bare letter such as G is decimal while Gi is binary. Syntax
// errors quote the number without its commas, and unit errors quote the unit in lower case. Range
// errors repeat the input as given.
TEST(ParseSizeStrTest, Cases) {
  struct Case {
    std::string text;
    // The result is cut towards zero, not rounded: 0.1Mi is 104857.6 bytes and gives 104857. The
    // cut comes before the range check, so 18446744073709551615.999999 still fits, while 16EiB is
    // 2^64, one too many.
    uint64_t want;
    std::string error;
  } cases[] = {
      {"0", 0, ""},
      {"512", 512, ""},
      {"512b", 512, ""},
      {"512 B", 512, ""},
      {"0.5", 0, ""},
      {"1.9", 1, ""},
      {"10G", 10000000000ULL, ""},
      {"10GB", 10000000000ULL, ""},
      {"10gb", 10000000000ULL, ""},
      {"10GiB", 10737418240ULL, ""},
      {"10 gib", 10737418240ULL, ""},
      {"10Gi", 10737418240ULL, ""},
      {"10 GiB \t", 10737418240ULL, ""},
      {"1.5GiB", 1610612736ULL, ""},
      {"1.5k", 1500, ""},
      {"1.5Ki", 1536, ""},
      {"1,000GB", 1000000000000ULL, ""},
      {"1,5M", 15000000, ""},
      {"2.5T", 2500000000000ULL, ""},
      {"1P", 1000000000000000ULL, ""},
      {"1Pi", 1ULL << 50, ""},
      {"1E", 1000000000000000000ULL, ""},
      {"15.99EiB", 18435214858663483146ULL, ""},
      {"1.", 1, ""},
      {".5k", 500, ""},
      {"0.001k", 1, ""},
      {"0.0009999k", 0, ""},
      {"4.35M", 4350000, ""},
      {"0.1Mi", 104857, ""},
      {"000000000000000000000000000001k", 1000, ""},
      {"18446744073709551615", kMax, ""},
      {"18446744073709551615.999999", kMax, ""},
      {"18.446744073709551615E", kMax, ""},
      {"18446744073709551616", 0, "too large: 18446744073709551616"},
      {"18.446744073709551616E", 0, "too large: 18.446744073709551616E"},
      {"16EiB", 0, "too large: 16EiB"},
      {"16 eib", 0, "too large: 16 eib"},
      {"20E", 0, "too large: 20E"},
      {"99999999999999999999999999999 B", 0, "too large: 99999999999999999999999999999 B"},
      {"", 0, "parsing \"\": invalid syntax"},
      {"GB", 0, "parsing \"\": invalid syntax"},
      {" 10G", 0, "parsing \"\": invalid syntax"},
      {"-1", 0, "parsing \"\": invalid syntax"},
      {",", 0, "parsing \"\": invalid syntax"},
      {".", 0, "parsing \".\": invalid syntax"},
      {"1.2.3G", 0, "parsing \"1.2.3\": invalid syntax"},
      {"1,2.3.4", 0, "parsing \"12.3.4\": invalid syntax"},
      {"10 gigabytes", 0, "unhandled size name: gigabytes"},
      {"10 GIGABYTES ", 0, "unhandled size name: gigabytes"},
      {"10kbi", 0, "unhandled size name: kbi"},
      {"10 i", 0, "unhandled size name: i"},
      {"10ib", 0, "unhandled size name: ib"},
      {"1e3", 0, "unhandled size name: e3"},
      {"10 G B", 0, "unhandled size name: g b"},
  };
  for (const Case& c : cases) {
    auto got = ParseSizeStr(c.text);
    // An empty error marks a case that must succeed; want is not looked at in the others.
    if (c.error.empty()) {
      ASSERT_TRUE(got.Ok()) << c.text << ": " << got.Err().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got.Ok()) << c.text;
      EXPECT_EQ(got.Err().Message(), c.error) << c.text;
      EXPECT_FALSE(got.Err().HasCode()) << c.text;
    }
  }
}

TEST(ParseSizeStrTest, VeryLongInputs) {
  // The value lies just under 2000, so any rounding on the way would give 2000 instead of 1999.
  EXPECT_EQ(*ParseSizeStr("1." + std::string(100000, '9') + "k"), 1999u);
  // Leading zeros must not count towards overflow, however many there are.
  EXPECT_EQ(*ParseSizeStr(std::string(100000, '0') + "7"), 7u);
  auto huge = ParseSizeStr(std::string(100000, '9'));
  ASSERT_FALSE(huge.Ok());
  EXPECT_EQ(huge.Err().Message(), "too large: " + std::string(100000, '9'));
}

}  // namespace
}  // namespace common
