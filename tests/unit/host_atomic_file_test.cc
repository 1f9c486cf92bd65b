#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "../fixtures/md/md_fixture.h"
#include "host/atomic_file.h"

namespace host {
namespace {

// Makes writes past size bytes fail with EFBIG instead of killing the
// process; size 0 lifts the limit again (death tests report through a file).
void LimitFileSize(rlim_t size) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = size == 0 ? limit.rlim_max : size;
  setrlimit(RLIMIT_FSIZE, &limit);
}

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(AtomicWriteFileTest, CreatesThenReplacesLeavingNoTemporary) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/conf";
  ASSERT_FALSE(AtomicWriteFile(path, "first", 0644));
  EXPECT_EQ(Slurp(path), "first");
  EXPECT_EQ(Mode(path), 0644u);

  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_FALSE(AtomicWriteFile(path, std::string("sec\0nd", 6), 0600));
  EXPECT_EQ(Slurp(path), std::string("sec\0nd", 6));
  EXPECT_EQ(Mode(path), 0600u);  // the given mode, not the looser old one

  ASSERT_FALSE(AtomicWriteFile(path, "", 0644));
  EXPECT_EQ(Slurp(path), "");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"conf"});
}

// A write that fails half-way (the file-size limit stops it) must leave the
// old contents in place, where truncating and rewriting would tear them.
TEST(AtomicWriteFileTest, FailedWriteKeepsOldContents) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/conf";
  ASSERT_FALSE(AtomicWriteFile(path, "old", 0644));
  EXPECT_EXIT(
      {
        LimitFileSize(10);
        kv::Error err = AtomicWriteFile(path, std::string(100, 'n'), 0644);
        LimitFileSize(0);
        std::cerr << err.Message();
        std::exit(err ? 0 : 1);
      },
      testing::ExitedWithCode(0), "write .*/conf: file too large");
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"conf"});
}

TEST(AtomicWriteFileTest, FailedRenameKeepsTargetAndCleansUp) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/conf";
  fs::create_directories(path);
  std::ofstream(path + "/inside") << "kept";
  kv::Error err = AtomicWriteFile(path, "new", 0644);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.HasCode());
  EXPECT_EQ(err.Message().rfind("rename " + path + ": ", 0), 0u) << err.Message();
  EXPECT_EQ(Slurp(path + "/inside"), "kept");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"conf"});
}

TEST(AtomicWriteFileTest, MissingDirectoryNamesTheTarget) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/nodir/conf";
  kv::Error err = AtomicWriteFile(path, "x", 0644);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "open " + path + ": no such file or directory");
}

TEST(MakeDirsTest, CreatesParentsAndRefusesFiles) {
  mdfixture::TempDir dir;
  const std::string deep = dir.Path() + "/a/b/c";
  ASSERT_FALSE(MakeDirs(deep, 0755));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_FALSE(MakeDirs(deep, 0755));  // already there

  std::ofstream(dir.Path() + "/file") << "x";
  kv::Error err = MakeDirs(dir.Path() + "/file/sub", 0755);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "mkdir " + dir.Path() + "/file: not a directory");
}

}  // namespace
}  // namespace host
