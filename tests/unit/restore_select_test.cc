/*
 * Checks the small parsers behind the restore prompts: a typed number, the automatic choice, a yes
 * or no answer, and the text for a timestamp.
 */
#include "subcmd/restore/restore_select.h"

#include <gtest/gtest.h>

#include "../fixtures/md/md_fixture.h"

namespace subcmd::restore {
namespace {

TEST(SelectionTest, BasePrefixesAndSigned10BitRange) {
  // A bare leading 0 means octal, so "017" is 15 and "08" is invalid. Out of range gives the
  // nearest limit with ok false: 512 becomes 511. "1024x" also gives 511, not 0, so the overflow
  // wins over the stray letter.
  struct Case {
    const char* answer;
    int64_t value;
    bool ok;
  } cases[] = {
      {"1", 1, true},        {"0x1", 1, true},    {"0X1f", 31, true},    {"0b11", 3, true},
      {"0o17", 15, true},    {"017", 15, true},   {"0", 0, true},        {"+2", 2, true},
      {"-1", -1, true},      {"1_0", 10, true},   {"0x_1", 1, true},     {"511", 511, true},
      {"-512", -512, true},  {"512", 511, false}, {"-513", -512, false}, {"0x400", 511, false},
      {"1024x", 511, false}, {"yes", 0, false},   {"", 0, false},        {"-", 0, false},
      {"08", 0, false},      {"0x", 0, false},    {"1__0", 0, false},    {"_1", 0, false},
      {"1_", 0, false},      {"0b2", 0, false},   {"1.0", 0, false},     {"+-1", 0, false},
  };
  for (const auto& c : cases) {
    Selection got = ParseSelection(c.answer);
    EXPECT_EQ(got.value, c.value) << c.answer;
    EXPECT_EQ(got.ok, c.ok) << c.answer;
  }
}

TEST(SelectionTest, AutoTakesTheFirstNewest) {
  // Index 1 and not 2: with equal values the first one wins.
  EXPECT_EQ(AutoSelect({5, 9, 9, 3}), 1u);
  EXPECT_EQ(AutoSelect({0, 0}), 0u);
  EXPECT_EQ(AutoSelect({-5, -1}), 0u);  // nothing above 0
  EXPECT_EQ(AutoSelect({-5, 7}), 1u);
  EXPECT_EQ(AutoSelect({7}), 0u);
}

TEST(SelectionTest, Confirmation) {
  EXPECT_EQ(ParseConfirmation("y"), Confirmation::kYes);
  EXPECT_EQ(ParseConfirmation("Y"), Confirmation::kYes);
  EXPECT_EQ(ParseConfirmation("n"), Confirmation::kNo);
  EXPECT_EQ(ParseConfirmation("N"), Confirmation::kNo);
  EXPECT_EQ(ParseConfirmation(""), Confirmation::kNo);
  // Whole words are not accepted, not even "no".
  EXPECT_EQ(ParseConfirmation("yes"), Confirmation::kUnknown);
  EXPECT_EQ(ParseConfirmation("no"), Confirmation::kUnknown);
}

TEST(SelectionTest, TimeTextIsLocalAndEmptyForZero) {
  mdfixture::ScopedEnv tz("TZ", "Asia/Shanghai");
  // Makes the C library read the changed TZ. The value below is midnight UTC, hence 08:00 at
  // +0800.
  tzset();
  EXPECT_EQ(TimeToString(0), "");
  EXPECT_EQ(TimeToString(1698796800), "2023-11-01 08:00:00 +0800 CST");
}

}  // namespace
}  // namespace subcmd::restore
