/*
 * Checks the mapping between mount paths and systemd unit names in both directions. One table
 * drives the escaping test and is also compared with the systemd-escape tool where that is
 * installed, so a new row must satisfy both.
 */
#include <gtest/gtest.h>

#include "host/exec.h"
#include "subcmd/update/unit_escape.h"

namespace common {
namespace {

struct EscapeCase {
  const char* path;
  const char* unit;  // nullptr: refused
};

// "/" separates components as "-", so a real "-" has to become \x2d. A dot is escaped only at the
// start of the whole name: compare "/.hidden/x" with "/a/.b".
const EscapeCase kCases[] = {
    {"/", "-"},
    {"/mnt/data/vol1", "mnt-data-vol1"},
    {"/mnt/my-vol", "mnt-my\\x2dvol"},
    {"/srv/data set", "srv-data\\x20set"},
    {"/mnt//a/", "mnt-a"},
    {"/mnt/./x", "mnt-x"},
    {"/.hidden/x", "\\x2ehidden-x"},
    {"/a/.b", "a-.b"},
    {"/a:b_c.d", "a:b_c.d"},
    {"/a\\b", "a\\x5cb"},
    {"/mnt/\xc3\xbc", "mnt-\\xc3\\xbc"},
    {"/mnt/%40~", "mnt-\\x2540\\x7e"},
    {"/-", "\\x2d"},
    {"/a/../b", nullptr},
    {"relative/x", nullptr},
    {"", nullptr},
};

TEST(UnitEscapeTest, EscapesLikeSystemd) {
  for (const auto& c : kCases) {
    auto got = EscapeUnitPath(c.path);
    if (c.unit == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.path;
    } else {
      // The fallback turns an unexpected refusal into a readable mismatch instead of an access to
      // an empty optional.
      EXPECT_EQ(got.value_or("<none>"), c.unit) << c.path;
    }
  }
}

// The table above is systemd's own answer where the host has the tool.
TEST(UnitEscapeTest, TableAgreesWithSystemdEscape) {
  std::string tool = host::LookPath("systemd-escape");
  if (tool.empty()) GTEST_SKIP() << "systemd-escape not installed";
  for (const auto& c : kCases) {
    if (c.unit == nullptr) continue;
    auto out = host::RunProgram(tool, {"--path", "--", c.path}, /*separate_stderr=*/true);
    ASSERT_TRUE(out.Ok()) << c.path << ": " << out.Err().Message();
    EXPECT_EQ(out->output, std::string(c.unit) + "\n") << c.path;
  }
}

TEST(UnitEscapeTest, UnescapeReversesNormalisedPaths) {
  for (const char* path : {"/", "/mnt/data/vol1", "/mnt/my-vol", "/srv/data set", "/.hidden/x",
                           "/a\\b", "/mnt/\xc3\xbc", "/-"}) {
    // The result is dereferenced unchecked, so list only accepted paths, already normalised:
    // "/mnt//a/" would come back as "/mnt/a".
    EXPECT_EQ(UnescapeUnitPath(*EscapeUnitPath(path)), path);
  }
}

TEST(UnitEscapeTest, UnescapeOfOldAndMalformedNames) {
  // A drop-in named only by turning "/" into "-" maps to another mount point.
  EXPECT_EQ(UnescapeUnitPath("mnt-my-vol"), "/mnt/my/vol");
  // An escape without two hex digits is kept literally.
  EXPECT_EQ(UnescapeUnitPath("mnt-\\xzz"), "/mnt/\\xzz");
  EXPECT_EQ(UnescapeUnitPath("a\\x4"), "/a\\x4");
  EXPECT_EQ(UnescapeUnitPath(""), "/");
}

}  // namespace
}  // namespace common
