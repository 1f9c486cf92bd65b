/*
 * Pins the exact output of small helpers for drive groups and arrays: integer parsing at a given
 * bit width, byte sizes, state texts, device paths, enum words and padded label lines. The tests
 * feed literals to free functions and compare the text or number that comes back, so a change of
 * wording, rounding or padding shows up here. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/parse_int.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/list/list_drive_group.h"

namespace subcmd {
namespace {

// Four signed bits hold -8 to 7, so 7 and -8 pass while 8 and -9 are out of range. 15 would fit
// four unsigned bits, but it is still above 7. A leading plus, leading zeros and -0 are accepted;
// blanks, a 0x prefix and underscores are not.
TEST(ParseSignedArgTest, FourBitDrivesGroupIds) {
  struct Case {
    const char* text;
    int32_t id;
  };
  const Case ok[] = {{"0", 0}, {"7", 7}, {"+7", 7}, {"007", 7}, {"-8", -8}, {"-0", 0}, {"3", 3}};
  for (const Case& c : ok) {
    auto id = base::ParseInt(c.text, 4);
    ASSERT_TRUE(id.Ok()) << c.text << ": " << id.Err().Message();
    EXPECT_EQ(*id, c.id) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"8", "parsing \"8\": value out of range"},
      {"-9", "parsing \"-9\": value out of range"},
      {"15", "parsing \"15\": value out of range"},
      // Past the 4-bit magnitude while scanning: the range error comes first.
      {"16x", "parsing \"16x\": value out of range"},
      {"99999999999999999999999", "parsing \"99999999999999999999999\": value out of range"},
      // Still within the magnitude when the letter comes: a syntax error.
      {"9x", "parsing \"9x\": invalid syntax"},
      {"x", "parsing \"x\": invalid syntax"},
      {"", "parsing \"\": invalid syntax"},
      {"-", "parsing \"-\": invalid syntax"},
      {"+-1", "parsing \"+-1\": invalid syntax"},
      {" 1", "parsing \" 1\": invalid syntax"},
      {"0x1", "parsing \"0x1\": invalid syntax"},
      {"1_0", "parsing \"1_0\": invalid syntax"},
  };
  for (const Bad& c : bad) {
    auto id = base::ParseInt(c.text, 4);
    ASSERT_FALSE(id.Ok()) << c.text;
    // A parse failure carries its message alone, without an error code.
    EXPECT_FALSE(id.Err().HasCode());
    EXPECT_EQ(id.Err().Message(), c.message);
  }
}

TEST(ParseSignedArgTest, ThirtyTwoBitLimits) {
  EXPECT_EQ(*base::ParseInt("2147483647", 32), INT32_MAX);
  EXPECT_EQ(*base::ParseInt("-2147483648", 32), INT32_MIN);
  EXPECT_EQ(base::ParseInt("2147483648", 32).Err().Message(),
            "parsing \"2147483648\": value out of range");
  EXPECT_EQ(base::ParseInt("-2147483649", 32).Err().Message(),
            "parsing \"-2147483649\": value out of range");
  // 4294967295 is 2^32 - 1: it fits 32 unsigned bits but lies above INT32_MAX.
  EXPECT_EQ(base::ParseInt("4294967295", 32).Err().Message(),
            "parsing \"4294967295\": value out of range");
  EXPECT_EQ(base::ParseInt("\"1\"", 32).Err().Message(), "parsing \"\\\"1\\\"\": invalid syntax");
}

TEST(SizeWithBytesTest, ExactCountFromOneThousandBytes) {
  EXPECT_EQ(SizeWithBytes(0), "0 B");
  EXPECT_EQ(SizeWithBytes(999), "999 B");
  EXPECT_EQ(SizeWithBytes(1000), "1.0 kB (1000 B)");
  // Units step by 1000. Below ten of a unit one decimal is shown, so 4.096 GB becomes 4.1 GB; the
  // 18.4 EB of the next case loses its fraction.
  EXPECT_EQ(SizeWithBytes(4096000000), "4.1 GB (4096000000 B)");
  EXPECT_EQ(SizeWithBytes(UINT64_MAX), "18 EB (18446744073709551615 B)");
}

// The percentage, with two decimals, needs an exact match with REBUILD: "REBUILD (pending)" comes
// back unchanged and its 50 is ignored.
TEST(MDArrayStateTextTest, OnlyPlainRebuildGainsItsPercentage) {
  EXPECT_EQ(MDArrayStateText("REBUILD", 24.68), "REBUILD (24.68%)");
  EXPECT_EQ(MDArrayStateText("REBUILD", 0), "REBUILD (0.00%)");
  EXPECT_EQ(MDArrayStateText("REBUILD", 100), "REBUILD (100.00%)");
  EXPECT_EQ(MDArrayStateText("REBUILD (pending)", 50), "REBUILD (pending)");
  EXPECT_EQ(MDArrayStateText("DEGRADED", 50), "DEGRADED");
  EXPECT_EQ(MDArrayStateText("OFFLINE", 0), "OFFLINE");
}

TEST(DevPathOfLinkTargetTest, LastElementUnderDev) {
  EXPECT_EQ(DevPathOfLinkTarget("../../md127"), "/dev/md127");
  EXPECT_EQ(DevPathOfLinkTarget("md126"), "/dev/md126");
  // The trailing slash is ignored and the md directory in between is dropped.
  EXPECT_EQ(DevPathOfLinkTarget("/dev/md/md125/"), "/dev/md125");
  EXPECT_EQ(DevPathOfLinkTarget("/"), "");
}

// The cut ends at the first underscore, so DGS_PARTIALLY_DEGRADED keeps its second one. A number
// without a name comes back in decimal.
TEST(EnumWordTest, NamesCutAtFirstUnderscoreAndUnknownNumbers) {
  EXPECT_EQ(ModeWord(kvapi::DGM_RAID10), "RAID10");
  EXPECT_EQ(ModeWord(kvapi::DGM_UNKNOWN), "UNKNOWN");
  EXPECT_EQ(ModeWord(42), "42");
  EXPECT_EQ(StateWord(kvapi::DGS_PARTIALLY_DEGRADED), "PARTIALLY_DEGRADED");
  EXPECT_EQ(StateWord(-3), "-3");
}

TEST(LabelLineTest, PaddedToTwentyCharacters) {
  EXPECT_EQ(LabelLine("DG ID:", "0"), "DG ID:              0\n");
  EXPECT_EQ(LabelLine("Attributes:", ""), "Attributes:         \n");
  // This label has 21 characters: it is not cut, and no blank separates it from the value.
  EXPECT_EQ(LabelLine("A label of twenty-two", "x"), "A label of twenty-twox\n");
}

TEST(DriveGroupStateTextTest, ProgressAndStatusInParentheses) {
  struct Case {
    const char* state;
    const char* progress;
    const char* status;
    const char* text;
  };
  const Case cases[] = {
      {"OPTIMAL(cc!)", "", "", "OPTIMAL(cc!)"},
      {"RECOVERY", "", "in-progress", "RECOVERY (in-progress)"},
      {"RECOVERY", "", "pending", "RECOVERY (pending)"},
      {"INIT", "42.17%", "in-progress", "INIT (42.17% in-progress)"},
      {"RESYNC", "0.00%", "pending", "RESYNC (0.00% pending)"},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps one case's progress or status out of the next.
    list::DriveGroup d;
    d.State = c.state;
    d.Progress = c.progress;
    d.Status = c.status;
    EXPECT_EQ(list::DriveGroupStateText(d), c.text);
  }
}

}  // namespace
}  // namespace subcmd
