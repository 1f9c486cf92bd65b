// The drop-ins written and swept in a directory of their own, on every
// platform (each has its own way through the directories: dropin_tree.h).
// Links planted in the directory are the end-to-end tests' (Linux).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "subcmd/update/mount_dropin.h"
#include "tests/unit/testing.h"

namespace subcmd::update {
namespace {

namespace fs = std::filesystem;

// Returns the whole file, or an empty string if it cannot be opened. Binary mode keeps line ends
// as they are on every platform.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes missing parent directories and replaces an existing file. The temporary stream closes at
// the end of the statement, so the text is on file when Put returns.
void Put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps positions: a mount point that succeeded gives an empty string in its place.
std::vector<std::string> Texts(const std::vector<base::Error>& errors) {
  std::vector<std::string> texts;
  texts.reserve(errors.size());
  for (const base::Error& e : errors) texts.push_back(e ? e.Message() : "");
  return texts;
}

// Unit names follow systemd's path escaping: the leading slash goes and the others become dashes,
// so /mnt/data/vol1 gives mnt-data-vol1.mount, while the root directory is a lone dash.
TEST(MountDropInTest, WritesEachMountPointsDropInMakingTheDirectory) {
  testing_util::TempDir tmp;
  const std::string systemd = tmp.Path() + "/etc/systemd/system";
  EXPECT_TRUE(WriteDropIns(systemd, {}).empty());
  EXPECT_FALSE(fs::exists(systemd)) << "nothing to write makes nothing";

  // A drop-in already there is replaced by ours.
  Put(fs::u8path(systemd) / "mnt-data.mount.d" / "override.conf", "[Unit]\nOld=1\n");
  const std::vector<std::string> mps = {"/mnt/data/vol1", "/", "/mnt/data"};
  // One result per mount point, three here, each without an error.
  EXPECT_EQ(Texts(WriteDropIns(systemd, mps)), std::vector<std::string>(3, ""));
  for (const char* dir : {"mnt-data-vol1.mount.d", "-.mount.d", "mnt-data.mount.d"}) {
    EXPECT_EQ(Slurp(fs::u8path(systemd) / dir / "override.conf"), kDropInContent) << dir;
  }
}

// Results are matched to mount points by index, and a failure does not stop the ones after it:
// /mnt/ok is still written after two failures.
TEST(MountDropInTest, FailuresAreEachMountPointsOwn) {
  testing_util::TempDir tmp;
  const std::string systemd = tmp.Path() + "/system";
  // A file where a drop-in's directory should be fails that mount point only.
  Put(fs::u8path(systemd) / "mnt-busy.mount.d", "not a directory");
  const auto results = WriteDropIns(systemd, {"/mnt/busy", "relative", "/mnt/ok"});
  ASSERT_EQ(results.size(), 3u);
  const std::string busy = systemd + "/mnt-busy.mount.d";
  // (Linux: "... is a regular file, not a directory"; Windows: "mkdir ...: File exists".)
  ASSERT_TRUE(results[0]);
  // The wording differs by platform, so only the path is looked for.
  EXPECT_NE(results[0].Message().find(busy), std::string::npos) << results[0].Message();
  EXPECT_EQ(Slurp(busy), "not a directory");
  ASSERT_TRUE(results[1]);
  // A mount point has to be an absolute path to give a unit name.
  EXPECT_EQ(results[1].Message(), "no systemd unit can be named after relative");
  EXPECT_FALSE(results[2]) << results[2].Message();
  EXPECT_EQ(Slurp(fs::u8path(systemd) / "mnt-ok.mount.d" / "override.conf"), kDropInContent);
}

TEST(MountDropInTest, AnUnusableDirectoryFailsEveryMountPointAlike) {
  testing_util::TempDir tmp;
  const std::string systemd = tmp.Path() + "/system";
  Put(fs::u8path(systemd), "a file");
  const auto results = Texts(WriteDropIns(systemd, {"/mnt/a", "/mnt/b"}));
  ASSERT_EQ(results.size(), 2u);
  // rfind with position 0 tests for a prefix; the system's own reason after it is left open.
  EXPECT_EQ(results[0].rfind("mkdir " + systemd + ": ", 0), 0u) << results[0];
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(Slurp(fs::u8path(systemd)), "a file");
}

// A drop-in goes only if its directory ends in .mount.d, its mount point is not wanted, and its
// override.conf equals kDropInContent byte for byte. One added line feed, as in mnt-longer, is
// enough to keep it.
TEST(MountDropInTest, SweepRemovesOnlyOurUnwantedDropIns) {
  testing_util::TempDir tmp;
  const std::string systemd_dir = tmp.Path() + "/system";
  const fs::path systemd = fs::u8path(systemd_dir);
  const std::string ours(kDropInContent);
  struct Entry {
    const char* file;
    std::string content;
    bool stays;
  } entries[] = {
      {"mnt-keep.mount.d/override.conf", ours, true},  // still wanted
      {"mnt-old.mount.d/override.conf", ours, false},
      {"mnt-extra.mount.d/override.conf", ours, false},
      {"mnt-extra.mount.d/mine.conf", "[Unit]\n", true},  // keeps its directory
      {"mnt-edited.mount.d/override.conf", "[Unit]\nBindsTo=kavro.service\n", true},
      {"mnt-longer.mount.d/override.conf", ours + "\n", true},
      {"mnt-file.mount.d", ours, true},             // no directory
      {"mnt-foreign.d/override.conf", ours, true},  // no mount unit's
  };
  for (const Entry& e : entries) Put(systemd / e.file, e.content);

  // The return value lists the mount points swept, worked back from the unit names and in sorted
  // order: extra comes before old, although the table has them the other way round.
  EXPECT_EQ(RemoveStaleDropIns(systemd_dir, {"/mnt/keep"}),
            (std::vector<std::string>{"/mnt/extra", "/mnt/old"}));
  for (const Entry& e : entries) {
    EXPECT_EQ(fs::exists(systemd / e.file), e.stays) << e.file;
    if (e.stays) {
      EXPECT_EQ(Slurp(systemd / e.file), e.content) << e.file;
    }
  }
  // The directory goes with its last file, whereas mine.conf holds the other one in place.
  EXPECT_FALSE(fs::exists(systemd / "mnt-old.mount.d"));
  EXPECT_TRUE(fs::exists(systemd / "mnt-extra.mount.d"));

  // A directory that does not exist means nothing to sweep, not an error.
  EXPECT_TRUE(RemoveStaleDropIns(tmp.Path() + "/missing", {}).empty());
}

}  // namespace
}  // namespace subcmd::update
