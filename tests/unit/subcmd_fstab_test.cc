/*
 * Checks the reading of an fstab table into entries with device, mount point, type and options.
 * ParseFstab takes the text itself and either returns the entries in file order or fails as a
 * whole, while ReadFstab starts from a path and reports a file it cannot open.
 */
#include <gtest/gtest.h>

#include "../fixtures/md/md_fixture.h"
#include "subcmd/update/fstab.h"

namespace common {
namespace {

// Three octal digits after a backslash stand for one character: \040 is a blank, \011 a tab and
// \134 a backslash. The last two numeric fields may be absent.
TEST(FstabTest, SkipsBlankAndCommentLinesAndDecodesEscapes) {
  auto got = ParseFstab(
      "# <file system> <mount point> <type> <options> <dump> <pass>\n"
      "\n"
      "   \t\n"
      "  # indented comment\n"
      "UUID=abcd /mnt/data ext4 defaults 0 2\n"
      "/dev/kvd0n1\t/srv/data\\040set xfs rw,noatime\n"
      "LABEL=a\\134b /x\\011y ext4 defaults 0\n"
      "/dev/sda1 /bad\\08 ext4 defaults 0 0 # trailing words are ignored\n"
      "/dev/sdb1 /last ext4 defaults");  // no final line feed
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  ASSERT_EQ(got->size(), 5u);
  EXPECT_EQ((*got)[0].spec, "UUID=abcd");
  EXPECT_EQ((*got)[0].mount_point, "/mnt/data");
  EXPECT_EQ((*got)[0].fs_type, "ext4");
  EXPECT_EQ((*got)[0].options, "defaults");
  EXPECT_EQ((*got)[1].mount_point, "/srv/data set");
  EXPECT_EQ((*got)[2].spec, "LABEL=a\\b");
  EXPECT_EQ((*got)[2].mount_point, "/x\ty");
  EXPECT_EQ((*got)[3].mount_point, "/bad\\08");  // not three octal digits
  EXPECT_EQ((*got)[4].mount_point, "/last");
}

TEST(FstabTest, BadLinesFailTheWholeTable) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"# c\nUUID=a /a ext4 defaults 0 0\n/dev/x /b ext4\n",
       "Syntax error at line 3: too few fields (3), at least 4 are expected"},
      {"/dev/x\n", "Syntax error at line 1: too few fields (1), at least 4 are expected"},
      {"/dev/x /a ext4 defaults zero 0\n", "Syntax error at line 1: zero is not a number"},
      {"/dev/x /a ext4 defaults 0 two\n", "Syntax error at line 1: two it not a number"},
      {"\n\n/dev/x /a ext4 defaults 1.5\n", "Syntax error at line 3: 1.5 is not a number"},
  };
  for (const auto& c : cases) {
    auto got = ParseFstab(c.text);
    ASSERT_FALSE(got.Ok()) << c.text;
    EXPECT_FALSE(got.Err().HasCode());
    EXPECT_EQ(got.Err().Message(), c.error);
  }
  // The numeric fields may carry a sign, so -1 and +2 pass.
  EXPECT_TRUE(ParseFstab("/dev/x /a ext4 defaults -1 +2\n").Ok());
}

TEST(FstabTest, UnreadableTableNamesThePath) {
  // The directory is new and nothing is put in it, so the open fails.
  mdfixture::TempDir dir;
  auto got = ReadFstab(dir.Path() + "/fstab");
  ASSERT_FALSE(got.Ok());
  EXPECT_EQ(got.Err().Message(), "open " + dir.Path() + "/fstab: no such file or directory");
}

}  // namespace
}  // namespace common
