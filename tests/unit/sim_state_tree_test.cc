/*
 * Drives TreeDir and ReadTreeFile against real files in a temporary directory, checking both what
 * they return and what stays on disk. A handle from TreeDir::Open comes first and files are opened
 * or written through it, while ReadTreeFile takes the root and a relative path directly. Refusals
 * are compared by their whole message, so a change of wording in the store fails here too. No
 * state passes between tests, as each makes its own directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sim/store/state_tree.h"
#include "tests/unit/testing.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next step looks at it.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Entries planted where the tree expects a file of its own: each is refused
// (a FIFO without hanging the open), and what it points at stays as it was.
TEST(StateTreeTest, PlantedFilesAreRefusedNotFollowed) {
  testing_util::TempDir tmp;
  const fs::path root = fs::path(tmp.Path()) / "state";
  const fs::path target = fs::path(tmp.Path()) / "target";
  Write(target, "theirs\n");
  // Makes the root and its dev level up front, so that the opens in the loop can pass false and
  // still find them.
  ASSERT_TRUE(TreeDir::Open(root.string(), "dev", true).Ok());
  const std::string image = (root / "dev" / "nvme0n1").string();
  struct Case {
    const char* name;
    // An ASSERT inside one of these lambdas returns from the lambda only; the loop body still goes
    // on to the open.
    std::function<void()> plant;
    // The FIFO row uses O_RDONLY because that is the open which would wait for a writer; the other
    // rows ask for write access.
    int access;
    std::string want;  // the refusal, after "refusing <path>: it "
  } cases[] = {
      {"link", [&] { fs::create_symlink(target, image); }, O_RDWR,
       "is a symbolic link, not a regular file"},
      {"dangling link", [&] { fs::create_symlink(root / "nowhere", image); }, O_RDWR,
       "is a symbolic link, not a regular file"},
      {"hard link", [&] { fs::create_hard_link(target, image); }, O_RDWR, "has 2 hard links"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0); }, O_RDONLY,
       "is a FIFO, not a regular file"},
      {"directory", [&] { fs::create_directory(image); }, O_RDWR,
       "is a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    auto dev = TreeDir::Open(root.string(), "dev", false);
    ASSERT_TRUE(dev.Ok()) << dev.Err().Message();
    auto fd = dev->OpenFile("nvme0n1", c.access, true);
    ASSERT_FALSE(fd.Ok());
    EXPECT_EQ(fd.Err().Message(), "refusing " + image + ": it " + c.want);
    EXPECT_EQ(Read(target), "theirs\n");
    // Removes the planted entry itself, not what a link points at, so the next row can reuse the
    // name and the target survives.
    fs::remove(image);
  }
  // A hard link is read, but never written.
  fs::create_hard_link(target, image);
  auto dev = TreeDir::Open(root.string(), "dev", false);
  ASSERT_TRUE(dev.Ok());
  EXPECT_TRUE(dev->OpenFile("nvme0n1", O_RDONLY, false).Ok());
}

TEST(StateTreeTest, LevelsMustBeDirectoriesNoOneElseCanWrite) {
  testing_util::TempDir tmp;
  const fs::path root = fs::path(tmp.Path()) / "state";
  fs::create_directories(root / "sys");
  Write(root / "etc", "a file");
  fs::create_symlink(tmp.Path(), root / "dev");
  ::chmod((root / "sys").c_str(), 0775);
  struct Case {
    const char* rel;
    std::string want;
  } cases[] = {
      {"etc/kavro",
       "refusing " + (root / "etc").string() + ": it is a regular file, not a directory"},
      {"dev", "refusing " + (root / "dev").string() + ": it is a symbolic link, not a directory"},
      {"sys/block",
       "refusing " + (root / "sys").string() + ": it is writable by other users (mode 0775)"},
      {"../x", "invalid path \"../x\" in the state directory"},
  };
  // The message names the level that failed, not the whole path: etc/kavro is refused at etc, and
  // sys/block at sys.
  for (const Case& c : cases) {
    auto dir = TreeDir::Open(root.string(), c.rel, true);
    ASSERT_FALSE(dir.Ok()) << c.rel;
    EXPECT_EQ(dir.Err().Message(), c.want) << c.rel;
  }
  EXPECT_FALSE(fs::exists(fs::path(tmp.Path()) / "block"));  // nothing made through the link
}

TEST(StateTreeTest, ReadsMissingFilesAsNothingAndWritesAtomically) {
  testing_util::TempDir tmp;
  const std::string root = tmp.Path() + "/state";
  auto missing = ReadTreeFile(root, "etc/kavro/kavro.conf");
  ASSERT_TRUE(missing.Ok()) << missing.Err().Message();
  EXPECT_FALSE(missing->has_value());
  auto dir = TreeDir::Open(root, "etc/kavro", true);
  ASSERT_TRUE(dir.Ok()) << dir.Err().Message();
  EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);
  ASSERT_FALSE(dir->WriteFile("kavro.conf", "config", 0600));
  auto read = ReadTreeFile(root, "etc/kavro/kavro.conf");
  // Two layers to check: the Result says the read worked, the optional inside says the file
  // existed.
  ASSERT_TRUE(read.Ok() && read->has_value());
  EXPECT_EQ(**read, "config");
}

}  // namespace
}  // namespace sim
