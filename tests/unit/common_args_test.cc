/*
 * Feeds tables of arguments to the ID-list parsers, the attribute and prefix checks and the
 * completion helpers, comparing values and exact messages. The parsers report failure through
 * base::Result, whereas CheckValidAttr, CheckValidPrefix, MinArgs and ExactArgs return the message
 * itself, empty when the input is accepted. The ID parsers differ in how they treat repeats,
 * reversed ranges and signs, so a row of one table need not hold in another. The attribute tests
 * share the constant kTable; ReplaceExistIDs and RemoveExistArgs change their argument in place
 * and get tables of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/quote.h"
#include "common/args.h"
#include "common/complete_attr.h"

namespace common {
namespace {

using Ids = std::vector<uint32_t>;
using Strs = std::vector<std::string>;

// Either the expected values or the expected error text.
template <class T>
struct Expect {
  // Compared in order and with repeats; ignored when error is set.
  std::vector<T> values;
  // Optional because an empty message is a real expectation: ParseRangedStr2Int32 fails on {""}
  // with the text itself, which is "".
  std::optional<std::string> error = std::nullopt;  // set: the call must fail
};

// Shared check for the parsers that return a list. A failed ASSERT leaves just this helper, so the
// caller's loop goes on with its next row, and label tells which row failed.
template <class T>
void ExpectResult(const base::Result<std::vector<T>>& got, const Expect<T>& want,
                  const std::string& label) {
  if (want.error) {
    ASSERT_FALSE(got.Ok()) << label;
    EXPECT_EQ(got.Err().Message(), *want.error) << label;
    // These are plain errors: the message is all a caller gets.
    EXPECT_FALSE(got.Err().HasCode()) << label;
  } else {
    ASSERT_TRUE(got.Ok()) << label << ": " << got.Err().Message();
    EXPECT_EQ(*got, want.values) << label;
  }
}

// Quotes are added even around an empty text. A byte that is not UTF-8 becomes \xff, while the two
// bytes of a printable character pass unchanged.
TEST(QuoteTextTest, EscapesLikeConversionErrors) {
  EXPECT_EQ(base::Quote(""), "\"\"");
  EXPECT_EQ(base::Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(base::Quote("\t\n\x01\x7f"), "\"\\t\\n\\x01\\x7f\"");
  EXPECT_EQ(base::Quote("\xff"
                        "x"),
            "\"\\xffx\"");
  EXPECT_EQ(base::Quote("\xc3\xa9"), "\"\xc3\xa9\"");  // printable UTF-8 kept
}

// Text that is no decimal 64-bit integer gives a "parsing" error quoting the text as typed. A
// number outside the bounds is reported as parsed, so "+0032" appears as 32. Narrowing first would
// turn 4294967296 into 0 and accept it. The smallest int64 still parses and fails on the bounds;
// one less fails as a conversion.
TEST(RangedAtoiTest, Cases) {
  struct Case {
    std::string text;
    uint32_t lower, upper;
    // 64 bits wide, so that 4294967295 and -1 remain different values. Whether a row must fail is
    // decided by error, not by this field.
    int64_t want;  // -1: error
    std::string error;
  } cases[] = {
      {"5", 0, 31, 5, ""},
      {"+3", 0, 31, 3, ""},
      {"007", 0, 31, 7, ""},
      {"-0", 0, 31, 0, ""},
      {"31", 0, 31, 31, ""},
      {"4294967295", 0, 4294967295u, 4294967295, ""},
      {"-1", 0, 31, -1, "Out of range: Min=0, Max=31, Input=-1"},
      {"32", 0, 31, -1, "Out of range: Min=0, Max=31, Input=32"},
      {"+0032", 0, 31, -1, "Out of range: Min=0, Max=31, Input=32"},
      {"2", 3, 31, -1, "Out of range: Min=3, Max=31, Input=2"},
      // Checked before narrowing to 32 bits.
      {"4294967296", 0, 4294967295u, -1, "Out of range: Min=0, Max=4294967295, Input=4294967296"},
      {"-9223372036854775808", 0, 31, -1,
       "Out of range: Min=0, Max=31, Input=-9223372036854775808"},
      {"", 0, 31, -1, "parsing \"\": invalid syntax"},
      {"+", 0, 31, -1, "parsing \"+\": invalid syntax"},
      {"+-3", 0, 31, -1, "parsing \"+-3\": invalid syntax"},
      {" 3", 0, 31, -1, "parsing \" 3\": invalid syntax"},
      {"3a", 0, 31, -1, "parsing \"3a\": invalid syntax"},
      {"1_0", 0, 31, -1, "parsing \"1_0\": invalid syntax"},
      {"0x1", 0, 31, -1, "parsing \"0x1\": invalid syntax"},
      {"a\"b", 0, 31, -1, R"(parsing "a\"b": invalid syntax)"},
      {"9223372036854775808", 0, 31, -1, "parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", 0, 31, -1, "parsing \"-9223372036854775809\": value out of range"},
      {"99999999999999999999", 0, 31, -1, "parsing \"99999999999999999999\": value out of range"},
  };
  for (const Case& c : cases) {
    auto got = RangedAtoi(c.text, c.lower, c.upper);
    if (c.error.empty()) {
      ASSERT_TRUE(got.Ok()) << c.text << ": " << got.Err().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got.Ok()) << c.text;
      EXPECT_EQ(got.Err().Message(), c.error) << c.text;
    }
  }
}

// Digits, a dash and digits form a range with both ends included; other text goes through the
// single-number conversion and gets its errors. A range that is reversed or leaves the bounds
// fails as a whole, even where one end is too long for 64 bits. The last row matters because a
// 32-bit counter wraps to 0 after 4294967295 and would not pass the end.
TEST(ExpandRangeIdTest, Cases) {
  struct Case {
    std::string item;
    uint32_t lower, upper;
    Expect<uint32_t> want;
  } cases[] = {
      {"5", 0, 31, {{5}}},
      {"0-3", 0, 31, {{0, 1, 2, 3}}},
      {"4-4", 0, 31, {{4}}},
      {"30-31", 0, 31, {{30, 31}}},
      {"007-008", 0, 31, {{7, 8}}},
      {"3-1", 0, 31, {{}, "Invalid ID range: Min=0, Max=31, Input=3-1"}},
      {"30-32", 0, 31, {{}, "Invalid ID range: Min=0, Max=31, Input=30-32"}},
      {"1-3", 2, 31, {{}, "Invalid ID range: Min=2, Max=31, Input=1-3"}},
      {"0-99999999999999999999999",
       0,
       31,
       {{}, "Invalid ID range: Min=0, Max=31, Input=0-99999999999999999999999"}},
      // Not a plain range: handed to the number conversion.
      {"+1-3", 0, 31, {{}, "parsing \"+1-3\": invalid syntax"}},
      {"1-", 0, 31, {{}, "parsing \"1-\": invalid syntax"}},
      {"1 - 3", 0, 31, {{}, "parsing \"1 - 3\": invalid syntax"}},
      {"32", 0, 31, {{}, "Out of range: Min=0, Max=31, Input=32"}},
      // A range ending at the largest ID terminates.
      {"4294967294-4294967295", 0, 4294967295u, {{4294967294u, 4294967295u}}},
  };
  for (const Case& c : cases) ExpectResult(ExpandRangeId(c.item, c.lower, c.upper), c.want, c.item);
}

// Items come out in the order written, so "3-4,2-3" gives 3, 4, 2, 3. The leftmost bad item
// decides the message: "40,x" reports 40 and "1,x,40" reports x. An empty item counts as a bad
// number, which makes a trailing comma and an empty list errors.
TEST(ExpandRangeIdListTest, KeepsDuplicatesAndStopsAtFirstError) {
  struct Case {
    std::string list;
    Expect<uint32_t> want;
  } cases[] = {
      {"0,2-4,7", {{0, 2, 3, 4, 7}}},
      {"1,1", {{1, 1}}},
      {"3-4,2-3", {{3, 4, 2, 3}}},
      {"1,,2", {{}, "parsing \"\": invalid syntax"}},
      {"1,", {{}, "parsing \"\": invalid syntax"}},
      {",1", {{}, "parsing \"\": invalid syntax"}},
      {"", {{}, "parsing \"\": invalid syntax"}},
      {"40,x", {{}, "Out of range: Min=0, Max=31, Input=40"}},
      {"1,x,40", {{}, "parsing \"x\": invalid syntax"}},
  };
  for (const Case& c : cases) ExpectResult(ExpandRangeIdList(c.list, 0, 31), c.want, c.list);
}

// Repeats are dropped across arguments as well as within one: after "3" and "0-2", the argument
// "2,5" adds just 5. No arguments at all give an empty list and no error, unlike an empty string
// passed to ExpandRangeIdList.
TEST(ExpandRangeIdListArgsTest, DropsRepeatsKeepingFirstOccurrence) {
  struct Case {
    Strs args;
    Expect<uint32_t> want;
  } cases[] = {
      {{"3", "0-2", "2,5"}, {{3, 0, 1, 2, 5}}},
      {{"0-2", "1"}, {{0, 1, 2}}},
      {{"1,1,1"}, {{1}}},
      {{"+3"}, {{3}}},
      {{"007"}, {{7}}},
      {{}, {{}}},
      {{"3-1"}, {{}, "Invalid ID range: Min=0, Max=31, Input=3-1"}},
      {{"1", "32"}, {{}, "Out of range: Min=0, Max=31, Input=32"}},
      {{"1,,2"}, {{}, "parsing \"\": invalid syntax"}},
  };
  for (const Case& c : cases) {
    ExpectResult(ExpandRangeIdListArgs(c.args, 0, 31), c.want, ListStr(c.args));
  }
}

// Unlike ExpandRangeId, a reversed range is accepted here and adds nothing, and an error is the
// offending text itself. The signed variant accepts "-5" and "+5", which the unsigned one rejects;
// the unsigned one takes 1-3 out of "a1-3b", which the signed one rejects. "0-2147483648" fails in
// both for different reasons: its end does not fit int32, while as unsigned it is too many IDs.
TEST(ParseRangedStrTest, SignedAndUnsignedVariants) {
  struct Case {
    Strs texts;
    Expect<int32_t> want_signed;
    Expect<uint32_t> want_unsigned;
  } cases[] = {
      {{"1-3", "2", "5"}, {{1, 2, 3, 5}}, {{1, 2, 3, 5}}},
      {{"5", "1-6"}, {{5, 1, 2, 3, 4, 6}}, {{5, 1, 2, 3, 4, 6}}},
      {{"3-1"}, {{}}, {{}}},  // reversed range adds nothing but is valid
      // Overlapping ranges add only the numbers not yet present, ascending.
      {{"5", "3-8", "1-4", "10", "0-12", "2"},
       {{5, 3, 4, 6, 7, 8, 1, 2, 10, 0, 9, 11, 12}},
       {{5, 3, 4, 6, 7, 8, 1, 2, 10, 0, 9, 11, 12}}},
      {{"4-6", "1-3", "0-9"}, {{4, 5, 6, 1, 2, 3, 0, 7, 8, 9}}, {{4, 5, 6, 1, 2, 3, 0, 7, 8, 9}}},
      {{"007"}, {{7}}, {{7}}},
      {{"a1-3b"}, {{}, "a1-3b"}, {{1, 2, 3}}},
      {{"1-2-3"}, {{}, "1-2-3"}, {{}, "1-2-3"}},
      {{"-5"}, {{-5}}, {{}, "-5"}},
      {{"+5"}, {{5}}, {{}, "+5"}},
      {{"5-"}, {{}, "5-"}, {{}, "5-"}},
      {{"abc"}, {{}, "abc"}, {{}, "abc"}},
      {{""}, {{}, ""}, {{}, ""}},
      {{"1", "x", "2"}, {{}, "x"}, {{}, "x"}},
      {{"2147483647"}, {{2147483647}}, {{2147483647u}}},
      {{"2147483648"}, {{}, "2147483648"}, {{2147483648u}}},
      {{"-2147483648"}, {{INT32_MIN}}, {{}, "-2147483648"}},
      {{"4294967296"}, {{}, "4294967296"}, {{}, "4294967296"}},
      {{"0-2147483648"}, {{}, "0-2147483648"}, {{}, "0-2147483648 (more than 65536 IDs)"}},
      // Ranges ending at the type's largest value terminate.
      {{"2147483646-2147483647"}, {{2147483646, 2147483647}}, {{2147483646u, 2147483647u}}},
      {{"4294967294-4294967295"}, {{}, "4294967294-4294967295"}, {{4294967294u, 4294967295u}}},
      // Spans wider than the bound are rejected with the text itself.
      {{"0-4294967295"}, {{}, "0-4294967295"}, {{}, "0-4294967295 (more than 65536 IDs)"}},
      {{"0-2147483647"},
       {{}, "0-2147483647 (more than 65536 IDs)"},
       {{}, "0-2147483647 (more than 65536 IDs)"}},
  };
  for (const Case& c : cases) {
    // The same texts go through both variants, and the label says which of the two failed.
    ExpectResult(ParseRangedStr2Int32(c.texts), c.want_signed, "signed " + ListStr(c.texts));
    ExpectResult(ParseRangedStr2Uint32(c.texts), c.want_unsigned, "unsigned " + ListStr(c.texts));
  }
}

TEST(ParseRangedStrTest, LargestAcceptedListIsFast) {
  // 65536 numbers, deduplicated against an overlapping second range.
  auto got = ParseRangedStr2Uint32({"4294901760-4294967295"});
  // 4294967295 - 4294901760 + 1 = 65536, exactly the limit, and the range also ends at the largest
  // 32-bit value.
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  ASSERT_EQ(got->size(), kMaxListedIds);
  EXPECT_EQ(got->front(), 4294901760u);
  EXPECT_EQ(got->back(), 4294967295u);
}

// Every ID-list parser bounds the IDs named in total (repeats included, over
// all texts or arguments) and fails before expanding, naming the input.
TEST(IdListBoundTest, TotalIsBoundedAcrossItemsAndTexts) {
  // 64 ranges of 2^20 each: once 64 GiB of IDs in the making.
  Strs wide;
  // Range i covers i * 1048576 up to one below the next start: 0-1048575, then 1048576-2097151.
  // The highest end, 67108863, still fits int32, so the bound is what fails.
  for (int i = 0; i < 64; ++i)
    wide.push_back(std::to_string(i << 20) + "-" + std::to_string(((i + 1) << 20) - 1));
  // The first range alone exceeds the limit, so it is the one named.
  EXPECT_EQ(ParseRangedStr2Int32(wide).Err().Message(), "0-1048575 (more than 65536 IDs)");
  // The first text uses up the limit exactly, so the single ID after it is refused and named.
  EXPECT_EQ(ParseRangedStr2Uint32({"0-65535", "65536"}).Err().Message(),
            "65536 (more than 65536 IDs)");
  // 65535 + 1 reaches the limit; "5-5" is then one too many although 5 is already in the list.
  EXPECT_EQ(ParseRangedStr2Int32({"1-65535", "0-0", "5-5"}).Err().Message(),
            "5-5 (more than 65536 IDs)");  // repeats count
  // Exactly 65536 IDs in total, which is still accepted.
  EXPECT_TRUE(ParseRangedStr2Int32({"1-65535", "0"}).Ok());

  std::string list = "0-31";
  // 2048 items of 32 IDs make 65536.
  for (int i = 1; i < 2048; ++i) list += ",0-31";  // 65536 IDs
  ASSERT_TRUE(ExpandRangeIdList(list, 0, 31).Ok());
  EXPECT_EQ(ExpandRangeIdList(list + ",7", 0, 31).Err().Message(),
            "Too many IDs: Max=65536, Input=" + list + ",7");
  // The count runs on across arguments, and the message names the argument that went over, not the
  // long one before it.
  EXPECT_EQ(ExpandRangeIdListArgs({list, "3"}, 0, 31).Err().Message(),
            "Too many IDs: Max=65536, Input=3");
  auto one = ExpandRangeIdListArgs({list}, 0, 31);
  ASSERT_TRUE(one.Ok());
  // The bound applies to the IDs named, before repeats are dropped: 65536 named, 32 left.
  EXPECT_EQ(one->size(), 32u);
  // Both ends count, so this is 65537 IDs.
  EXPECT_EQ(ExpandRangeId("0-65536", 0, UINT32_MAX).Err().Message(),
            "Too many IDs: Max=65536, Input=0-65536");
  // The prefix is cut off before parsing, so the message shows just the list behind it.
  EXPECT_EQ(ExpandRangeArg({"/dev/nvme"}, "/dev/nvme" + list + ",1", 0, 127).Err().Message(),
            "Too many IDs: Max=65536, Input=" + list + ",1");
}

// The prefix is removed, the rest expanded as an ID list, and the prefix put back before each
// number, which is why "/dev/nvme007" becomes "/dev/nvme7". If the rest is not a list of plain
// numbers and ranges, the argument comes back unchanged and without error. A well-formed list that
// breaks the bounds does fail.
TEST(ExpandRangeArgTest, Cases) {
  const Strs nvme = {"/dev/nvme"};
  struct Case {
    // Order matters: with "/dev/nvme" first, "/dev/nvme1-2" is the range 1 to 2. With "dg1-" ahead
    // of "dg", "dg1-4" is the single number 4.
    Strs prefixes;
    std::string arg;
    uint32_t upper;
    Expect<std::string> want;
  } cases[] = {
      {nvme, "/dev/nvme0-2,5", 127, {{"/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "/dev/nvme5"}}},
      {nvme, "/dev/nvme4-5", 127, {{"/dev/nvme4", "/dev/nvme5"}}},
      {nvme, "/dev/nvme007", 127, {{"/dev/nvme7"}}},
      {nvme, "/dev/nvme0n1", 127, {{"/dev/nvme0n1"}}},
      {nvme, "/dev/nvme", 127, {{"/dev/nvme"}}},
      {nvme, "/dev/nvme1,", 127, {{"/dev/nvme1,"}}},
      {nvme, "/dev/nvme+1", 127, {{"/dev/nvme+1"}}},
      {nvme, "x/dev/nvme1", 127, {{"x/dev/nvme1"}}},
      {nvme, "sda", 127, {{"sda"}}},
      {nvme, "/dev/nvme128", 127, {{}, "Out of range: Min=0, Max=127, Input=128"}},
      {nvme, "/dev/nvme3-1", 127, {{}, "Invalid ID range: Min=0, Max=127, Input=3-1"}},
      // The prefix is literal text, not a pattern.
      {{"/dev/nvme."}, "/dev/nvmeX1", 127, {{"/dev/nvmeX1"}}},
      // The first matching prefix wins.
      {{"/dev/sd", "/dev/sda"}, "/dev/sda1", 127, {{"/dev/sda1"}}},
      {{"/dev/nvme", "/dev/nvme1-"}, "/dev/nvme1-2", 127, {{"/dev/nvme1", "/dev/nvme2"}}},
      {{"dg", "dg1-"}, "dg1-x", 127, {{"dg1-x"}}},
      {{"dg1-", "dg"}, "dg1-4", 127, {{"dg1-4"}}},
  };
  for (const Case& c : cases) {
    ExpectResult(ExpandRangeArg(c.prefixes, c.arg, 0, c.upper), c.want, c.arg);
  }
}

// An allowed value of digits, three dots and digits is a range, and the argument must then be a
// list whose numbers and ranges lie inside it. Another allowed value has to match exactly,
// including case and spaces. That is why "0...31" does not match itself but "0....31" does. Plus
// signs are refused here, though RangedAtoi takes them.
TEST(IsValidValTest, Cases) {
  struct Case {
    std::string arg, allowed;
    bool want;
  } cases[] = {
      {"0,3-5", "0...31", true},
      {"31", "0...31", true},
      {"00031", "0...31", true},
      {"32", "0...31", false},
      {"0-32", "0...31", false},
      {"5-3", "0...31", false},
      {"1", "2...31", false},
      {"0, 3", "0...31", false},
      {"+3", "0...31", false},
      {"", "0...31", false},
      {"1,", "0...31", false},
      {"0...31", "0...31", false},
      {"high", "high", true},
      {"High", "high", false},
      {"high ", "high", false},
      // Not a range pattern, so compared literally.
      {"5", "0....31", false},
      {"0....31", "0....31", true},
      {"5", "0..31", false},
      {"5", "a...31", false},
      // Bounds wider than 32 bits and wide ranges are checked without expanding.
      {"0-4294967295", "0...99999999999", true},
      {"4294967296", "0...99999999999", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidVal(c.arg, c.allowed), c.want) << c.arg << " vs " << c.allowed;
  }
}

// Order counts: messages, help text and completion list attributes and values as they stand here.
// The mode entry mixes a word with a range to show that one matching value is enough.
const AttrTable kTable = {
    {"rebuild_speed", {"low", "normal", "high"}},
    {"dg", {"0...31"}},
    {"mode", {"on", "0...3"}},
};

// The first argument is the attribute and the second its value; an empty result means both are
// accepted. Names are case-sensitive, and an unknown one is answered with the list of attributes
// instead of values. For mode, "3" fails against "on" but lies in 0...3.
TEST(CheckValidAttrTest, Cases) {
  struct Case {
    Strs args;
    std::string want;
  } cases[] = {
      {{"rebuild_speed", "high"}, ""},
      {{"dg", "0,2-4"}, ""},
      {{"mode", "on"}, ""},
      {{"mode", "3"}, ""},
      {{"rebuild_speed", "fast"}, "Invalid rebuild_speed value: fast (Expects: [low normal high])"},
      {{"dg", "32"}, "Invalid dg value: 32 (Expects: [0...31])"},
      {{"mode", "4"}, "Invalid mode value: 4 (Expects: [on 0...3])"},
      {{"speed", "high"}, "Unknown attribute: speed (Expects: [rebuild_speed dg mode])"},
      {{"Rebuild_speed", "high"},
       "Unknown attribute: Rebuild_speed (Expects: [rebuild_speed dg mode])"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckValidAttr(kTable, c.args), c.want) << ListStr(c.args);
  // An empty table knows no attribute, and the message still prints its empty list.
  EXPECT_EQ(CheckValidAttr({}, {"x", "y"}), "Unknown attribute: x (Expects: [])");
}

TEST(GenerateValidAttrStrTest, AlignsValuesUnderTheFirst) {
  // Further values are indented by the name's length plus 4, for the two leading spaces, the colon
  // and the space after it: 17 for rebuild_speed and 8 for mode.
  EXPECT_EQ(GenerateValidAttrStr(kTable),
            "\n<Attribute> <Value>:\n"
            "\n"
            "  rebuild_speed: low\n"
            "                 normal\n"
            "                 high\n"
            "\n"
            "  dg: 0...31\n"
            "\n"
            "  mode: on\n"
            "        0...3\n");
  // Without attributes the heading remains, with no blank line after it.
  EXPECT_EQ(GenerateValidAttrStr({}), "\n<Attribute> <Value>:\n");
}

// An argument passes if it begins with one of the prefixes. The first that does not is reported:
// NQN.x fails on case and hides the later sda. "/dev/nvm" is shorter than the prefix and so fails,
// while an empty argument list passes.
TEST(CheckValidPrefixTest, Cases) {
  const Strs prefixes = {"/dev/nvme", "nqn."};
  struct Case {
    Strs args;
    std::string want;
  } cases[] = {
      {{"/dev/nvme0", "nqn.2014-08.org:x"}, ""},
      {{}, ""},
      {{"sda"}, "Invalid prefix: sda (Expects: [/dev/nvme nqn.])"},
      {{"/dev/nvme1", "NQN.x", "sda"}, "Invalid prefix: NQN.x (Expects: [/dev/nvme nqn.])"},
      {{"/dev/nvm"}, "Invalid prefix: /dev/nvm (Expects: [/dev/nvme nqn.])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckValidPrefix(prefixes, c.args), c.want) << ListStr(c.args);
}

// An empty string means the count is accepted; MinArgs allows extra arguments and ExactArgs does
// not.
TEST(ArgCountTest, MinAndExact) {
  EXPECT_EQ(MinArgs({"a", "b"}, 2), "");
  EXPECT_EQ(MinArgs({"a", "b", "c"}, 2), "");
  EXPECT_EQ(MinArgs({"a"}, 2), "Requires at least 2 argument(s)");
  EXPECT_EQ(MinArgs({}, 0), "");
  EXPECT_EQ(ExactArgs({"a", "b"}, 2), "");
  EXPECT_EQ(ExactArgs({"a"}, 2), "Requires exactly 2 argument(s)");
  EXPECT_EQ(ExactArgs({"a", "b", "c"}, 2), "Requires exactly 2 argument(s)");
  EXPECT_EQ(ExactArgs({}, 0), "");
}

// Just the beginning is checked, with its dot and in lower case: "nqn." passes with nothing behind
// it, while "nqn" and "NQN.x" fail.
TEST(IsValidGUIDTest, Cases) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"nqn.2014-08.org.nvmexpress:uuid:1", true},
      {"t10.ATA_disk", true},
      {"naa.5000c500a1b2c3d4", true},
      {"nqn.", true},
      {"uuid.1234", false},
      {"eui.0025388b91b0a3c1", false},
      {"NQN.x", false},
      {"nqn", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidGUID(c.text), c.want) << c.text;
}

TEST(GetAllMatchedPrefixTest, KeepsOrder) {
  const Strs candidates = {"normal", "high", "hint", "low"};
  EXPECT_EQ(GetAllMatchedPrefix(candidates, "hi"), (Strs{"high", "hint"}));
  // An empty word is a prefix of every candidate, so the full list comes back.
  EXPECT_EQ(GetAllMatchedPrefix(candidates, ""), candidates);
  EXPECT_EQ(GetAllMatchedPrefix(candidates, "x"), Strs{});
}

// With no arguments the attribute is completed, with one its value, and after two nothing is left
// to offer. At the value position a typed word gives kDirectiveNoSpace whether or not it matches,
// as "hi" and "x" show; an empty word gives kDirectiveNoFileComp.
TEST(CompleteValidAttrTest, Cases) {
  struct Case {
    Strs args;
    std::string word;
    Strs want;
    cli::Directive directive;
  } cases[] = {
      {{}, "", {"rebuild_speed", "dg", "mode"}, cli::kDirectiveNoFileComp},
      {{}, "d", {"dg"}, cli::kDirectiveNoFileComp},
      {{}, "zz", {}, cli::kDirectiveNoFileComp},
      {{"rebuild_speed"}, "", {"low", "normal", "high"}, cli::kDirectiveNoFileComp},
      {{"rebuild_speed"}, "hi", {"high"}, cli::kDirectiveNoSpace},
      {{"rebuild_speed"}, "x", {}, cli::kDirectiveNoSpace},
      {{"unknown"}, "", {}, cli::kDirectiveNoFileComp},
      {{"rebuild_speed", "high"}, "", {}, cli::kDirectiveNoFileComp},
  };
  for (const Case& c : cases) {
    const AttrCompletion got = CompleteValidAttr(kTable, c.args, c.word);
    EXPECT_EQ(got.candidates, c.want) << ListStr(c.args) << " " << c.word;
    EXPECT_EQ(got.directive, c.directive) << ListStr(c.args) << " " << c.word;
  }
}

// A placeholder is overwritten by the last value, the list is shortened by one and the IDs are
// appended, so order is not kept. The "both" row also fixes the sequence: <DG_ID> goes first,
// giving <PD_ID>, x, 0, 3; then 3 moves into the slot of <PD_ID> and 7 is appended, giving 3, x,
// 0, 7.
TEST(ReplaceExistIDsTest, MovesLastValueIntoPlaceholderAndAppendsIds) {
  AttrTable table = {
      {"dg", {"<DG_ID>", "all", "none"}},
      {"pd", {"a", "<PD_ID>"}},
      {"both", {"<PD_ID>", "<DG_ID>", "x"}},
      {"plain", {"low", "high"}},
  };
  ReplaceExistIDs(table, {"0", "3"}, {"7"});
  const AttrTable want = {
      {"dg", {"none", "all", "0", "3"}},
      {"pd", {"a", "7"}},
      {"both", {"3", "x", "0", "7"}},
      {"plain", {"low", "high"}},
  };
  EXPECT_EQ(table, want);

  // With no IDs the placeholder is still removed, so it cannot be offered as a value.
  AttrTable empty_ids = {{"dg", {"<DG_ID>", "all"}}};
  ReplaceExistIDs(empty_ids, {}, {});
  EXPECT_EQ(empty_ids, (AttrTable{{"dg", {"all"}}}));
}

// Removing b moves d into its place (a, d, c); x is absent and changes nothing; removing d then
// moves c up, leaving a, c.
TEST(RemoveExistArgsTest, MovesLastCandidateIntoRemovedPosition) {
  Strs candidates = {"a", "b", "c", "d"};
  const Strs got = RemoveExistArgs(candidates, {"b", "x", "d"});
  EXPECT_EQ(got, (Strs{"a", "c"}));
  // The vector passed in is changed as well, and holds the same values as the result.
  EXPECT_EQ(candidates, got);

  Strs dupes = {"a", "b", "a", "c"};
  // One removal per argument: the first a is replaced by c, and the second a stays.
  EXPECT_EQ(RemoveExistArgs(dupes, {"a"}), (Strs{"c", "b", "a"}));
  Strs none;
  // An empty list has no last element to move and has to come back empty.
  EXPECT_EQ(RemoveExistArgs(none, {"a"}), Strs{});
}

}  // namespace
}  // namespace common
