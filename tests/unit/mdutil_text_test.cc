/*
 * Tests the rules that turn text from mdadm and sysfs into states, names and numbers. The
 * functions take strings and touch no files, so plain tables without a fixture are enough. Most of
 * the rows concern odd input: text that does not read usually gives a neutral value such as 0 or
 * UNKNOWN instead of an error, and callers depend on exactly which one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mdutil/md_text.h"

namespace mdutil {
namespace {

// The checks run in sequence: "inactive" gives OFFLINE, then a degraded text other than "1" gives
// OPTIMAL. Only after that does sync_completed matter: "none" means DEGRADED, "delayed" means a
// pending rebuild, and other text, even an empty one, means REBUILD.
TEST(MDArrayStateTest, DecidedInOrder) {
  const struct {
    const char *array_state, *degraded, *sync_completed, *want;
  } cases[] = {
      {"inactive", "1", "1234 / 5000", "OFFLINE"},  // inactive wins over degraded
      {"inactive", "0", "none", "OFFLINE"},
      {"clean", "0", "1234 / 5000", "OPTIMAL"},
      {"active", "", "none", "OPTIMAL"},   // unreadable degraded
      {"active", "2", "none", "OPTIMAL"},  // only exactly "1" is degraded
      {"", "1", "none", "DEGRADED"},       // unreadable array_state is not inactive
      {"active", "1", "none", "DEGRADED"},
      {"active", "1", "delayed", "REBUILD (pending)"},
      {"active", "1", "1234 / 5000", "REBUILD"},
      {"active", "1", "", "REBUILD"},
  };
  for (const auto& c : cases) {
    SyncProgress p;
    EXPECT_EQ(ArrayState(c.array_state, c.degraded, c.sync_completed, &p), c.want)
        << c.array_state << "|" << c.degraded << "|" << c.sync_completed;
  }
}

TEST(MDArrayStateTest, ProgressOnlyWhenRebuilding) {
  SyncProgress p;
  ArrayState("active", "1", "1234 / 5000", &p);
  EXPECT_EQ(p.pos, 1234u);
  EXPECT_DOUBLE_EQ(p.percent, 24.68);

  // Without a rebuild the output argument is not written, so it keeps its initial zeros although
  // the text holds valid progress.
  SyncProgress untouched;
  ArrayState("active", "0", "1234 / 5000", &untouched);
  EXPECT_EQ(untouched.pos, 0u);
  EXPECT_EQ(untouched.percent, 0);
}

// The percentage is done / total * 100, so " 1 /\t4 " gives 25 once the blanks are ignored. A
// total of 0 or one that does not read gives 0 percent and avoids a division by zero, while the
// position is kept. 18446744073709551616 is 2^64, one more than the type holds, so it reads as 0.
TEST(SyncCompletedTest, DoneOverTotal) {
  const struct {
    const char* text;
    uint64_t pos;
    double percent;
  } cases[] = {
      {"1234 / 5000", 1234, 24.68},
      {"1234/5000", 1234, 24.68},
      {" 1 /\t4 ", 1, 25},
      {"5000 / 5000", 5000, 100},
      {"0 / 5000", 0, 0},
      {"x / 5000", 0, 0},     // a number that does not read counts as 0
      {"1234 / y", 1234, 0},  // so does a total, which leaves no share
      {"1234 / 0", 1234, 0},
      {"-5 / 10", 0, 0},  // sectors have no sign
      {"1234", 0, 0},     // no slash: no progress
      {"", 0, 0},
      {"18446744073709551615 / 18446744073709551615", UINT64_MAX, 100},
      {"18446744073709551616 / 10", 0, 0},  // overflow does not read
  };
  for (const auto& c : cases) {
    SyncProgress p = ParseSyncCompleted(c.text);
    EXPECT_EQ(p.pos, c.pos) << c.text;
    EXPECT_DOUBLE_EQ(p.percent, c.percent) << c.text;
  }
}

// The comparison is exact and depends on case. "writemostly" is known, but the spelling with an
// underscore is not.
TEST(PDStateOfMemberTest, WholeTextsOnly) {
  const struct {
    const char *member, *want;
  } cases[] = {
      {"", "MISSING"},           {"spare", "HOTSPARE"},         {"faulty", "FAILED"},
      {"blocked", "FAILED"},     {"in_sync", "ONLINE"},         {"rebuild", "REBUILD"},
      {"writemostly", "ONLINE"}, {"write_mostly", "UNKNOWN"},   {"in_sync,write_mostly", "UNKNOWN"},
      {"IN_SYNC", "UNKNOWN"},    {"faulty,blocked", "UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_EQ(PDStateOfMember(c.member), c.want) << c.member;
}

// The cut applies only if the last path element starts with "nvme". A trailing "p" without digits
// is removed as well, so "nvme0n1p" becomes "nvme0n1".
TEST(TrimPartitionSuffixTest, OnlyNvmeNames) {
  const struct {
    const char *path, *want;
  } cases[] = {
      {"/dev/nvme1n1p3", "/dev/nvme1n1"},
      {"/dev/nvme0n1p2", "/dev/nvme0n1"},
      {"/dev/nvme0n1", "/dev/nvme0n1"},
      {"nvme0n1p2", "nvme0n1"},
      {"/dev/sda1", "/dev/sda1"},
      {"/dev/loop0p1", "/dev/loop0p1"},
      {"/dev/xnvme0n1p1", "/dev/xnvme0n1p1"},          // must start with nvme
      {"/nvme/dir/sda1", "/nvme/dir/sda1"},            // only the last element counts
      {"/dev/nvmep/nvme0n1p1", "/dev/nvmep/nvme0n1"},  // directory kept as is
      {"/dev/nvme0n1p", "/dev/nvme0n1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimPartitionSuffix(c.path), c.want) << c.path;
}

// Only the end of the name has to match, which is why "xnvme0n1" passes. "nvme0c0n1" fails because
// something other than digits stands between "nvme" and the last "n".
TEST(IsNvmeNamespaceNameTest, EndsInNvmeDigitsNDigits) {
  const struct {
    const char* name;
    bool want;
  } cases[] = {
      {"nvme0n1", true},     {"nvme12n34", true},  {"xnvme0n1", true},  // not anchored at start
      {"nvmenvme1n2", true}, {"nvme0n1p1", false}, {"nvme0c0n1", false}, {"nvme0", false},
      {"nvmen1", false},     {"nvme0n", false},    {"nvme0n1 ", false},  {"md127", false},
      {"sda", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNvmeNamespaceName(c.name), c.want) << c.name;
}

// The function reports false only when there is no hyphen. "dev-" succeeds with an empty name, so
// a caller cannot take success to mean that the name is usable.
TEST(MemberDeviceNameTest, SecondHyphenPiece) {
  const struct {
    const char* link;
    bool ok;
    const char* want;
  } cases[] = {
      {"dev-nvme0n1p2", true, "nvme0n1p2"},
      {"dev-sda1", true, "sda1"},
      {"dev-dm-3", true, "dm"},  // split at every hyphen
      {"dev-", true, ""},
      {"nohyphen", false, ""},
  };
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(MemberDeviceName(c.link, &name), c.ok) << c.link;
    if (c.ok) {
      EXPECT_EQ(name, c.want) << c.link;
    }
  }
}

TEST(ParseKeyValuePairsTest, SplitsAtFirstEqualsKeepsTextAsIs) {
  auto m = ParseKeyValuePairs(
      "MD_LEVEL=raid1\nMD_NAME=host:0\nnoequals\nMD_X=a=b\n MD_SP = v "
      "\nMD_EMPTY=\nMD_LEVEL=raid5\r\n");
  EXPECT_EQ(m["MD_NAME"], "host:0");
  EXPECT_EQ(m["MD_X"], "a=b");
  EXPECT_EQ(m[" MD_SP "], " v ");
  EXPECT_EQ(m["MD_EMPTY"], "");
  EXPECT_EQ(m["MD_LEVEL"], "raid5\r");  // later line wins; nothing trimmed
  // Uses count because operator[] would insert the missing key and raise the size checked next
  // from 5 to 6.
  EXPECT_EQ(m.count("noequals"), 0u);
  EXPECT_EQ(m.size(), 5u);
}

// The whole text must be a decimal number. Bad input and a real "0" give the same result, and a
// value beyond the 64-bit range becomes 0 instead of being clamped to the limit.
TEST(ParseIntTest, DecimalOrZero) {
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"4", 4},
      {"+4", 4},
      {"-2", -2},
      {"007", 7},
      {"", 0},
      {" 4", 0},
      {"4 ", 0},
      {"4x", 0},
      {"0x10", 0},
      {"-", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace mdutil
