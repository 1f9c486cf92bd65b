#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>

#include "../fixtures/md/md_fixture.h"
#include "host/atomic_file.h"
#include "host/temp_files.h"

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
        base::Error err = AtomicWriteFile(path, std::string(100, 'n'), 0644);
        LimitFileSize(0);
        std::cerr << err.Message();
        std::exit(err ? 0 : 1);
      },
      testing::ExitedWithCode(0), "write .*/conf: file too large");
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"conf"});
}

// A target that is no regular file is refused before anything is written:
// nothing is written through a symbolic link, a FIFO is never opened (so
// nothing waits for a reader), and no temporary file is left.
TEST(AtomicWriteFileTest, RefusesTargetsThatAreNoRegularFile) {
  mdfixture::TempDir dir;
  const std::string outside = dir.Path() + "/outside";
  std::ofstream(outside) << "kept";
  const std::string sub = dir.Path() + "/sub";
  fs::create_directories(sub);
  struct Case {
    std::function<void(const std::string&)> make;
    std::string kind;
  } cases[] = {
      {[&](const std::string& p) { fs::create_symlink(outside, p); }, "a symbolic link"},
      {[&](const std::string& p) { fs::create_symlink(sub + "/missing", p); }, "a symbolic link"},
      {[](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
      {[](const std::string& p) { fs::create_directories(p + "/inside"); }, "a directory"},
  };
  for (const Case& c : cases) {
    const std::string path = sub + "/target";
    c.make(path);
    for (const base::Error& err : {AtomicWriteFile(path, "new", 0600), CheckReplaceable(path),
                                   AtomicFileWriter::Open(path, 0600).Err()}) {
      ASSERT_TRUE(err) << c.kind;
      EXPECT_FALSE(err.HasCode());
      EXPECT_EQ(err.Message(), path + " is " + c.kind + ", not a regular file");
    }
    EXPECT_EQ(Entries(sub), std::set<std::string>{"target"}) << c.kind;
    fs::remove_all(path);
  }
  EXPECT_EQ(Slurp(outside), "kept");
  EXPECT_EQ(Entries(sub), std::set<std::string>{});
}

// A result too large to hold in memory goes through in pieces; the target
// changes only at Commit, and a writer dropped without Commit leaves nothing.
TEST(AtomicFileWriterTest, StreamsPiecesAndReplacesOnlyAtCommit) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/events.txt";
  ASSERT_FALSE(AtomicWriteFile(path, "old", 0644));
  std::string expected;
  {
    auto writer = AtomicFileWriter::Open(path, 0600);
    ASSERT_TRUE(writer.Ok()) << writer.Err().Message();
    for (int i = 0; i < 20000; ++i) {
      std::string piece =
          "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
      piece += '\n';
      writer->Write(piece);
      expected += piece;
    }
    writer->Write(std::string(200000, 'y'));  // larger than any buffer
    expected += std::string(200000, 'y');
    EXPECT_EQ(Slurp(path), "old");
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);  // the target and one temporary file
    ASSERT_FALSE(writer->Commit());
  }
  EXPECT_EQ(Slurp(path), expected);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"events.txt"});

  {
    auto dropped = AtomicFileWriter::Open(path, 0600);
    ASSERT_TRUE(dropped.Ok());
    dropped->Write("never committed");
  }
  EXPECT_EQ(Slurp(path), expected);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"events.txt"});
}

// A write that fails part-way through a stream is kept and reported by
// Commit; later pieces are dropped and the old file stays.
TEST(AtomicFileWriterTest, FailedStreamKeepsOldContents) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/events.txt";
  ASSERT_FALSE(AtomicWriteFile(path, "old", 0644));
  EXPECT_EXIT(
      {
        LimitFileSize(100000);
        auto writer = AtomicFileWriter::Open(path, 0600);
        if (!writer.Ok()) std::exit(2);
        for (int i = 0; i < 10000; ++i) writer->Write(std::string(100, 'n'));
        base::Error err = writer->Commit();
        LimitFileSize(0);
        std::cerr << err.Message();
        std::exit(err ? 0 : 1);
      },
      testing::ExitedWithCode(0), "write .*/events.txt: file too large");
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"events.txt"});
}

TEST(AtomicFileWriterTest, OpenAtStaysInTheDirectoryGiven) {
  mdfixture::TempDir dir;
  fs::create_directories(dir.Path() + "/d");
  const int dir_fd = open((dir.Path() + "/d").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  auto writer = AtomicFileWriter::OpenAt(dir_fd, "f.conf", "shown/f.conf", 0644);
  ASSERT_TRUE(writer.Ok()) << writer.Err().Message();
  writer->Write("data");
  ASSERT_FALSE(writer->Commit());
  EXPECT_EQ(Slurp(dir.Path() + "/d/f.conf"), "data");
  EXPECT_EQ(Mode(dir.Path() + "/d/f.conf"), 0644u);

  fs::create_symlink(dir.Path() + "/elsewhere", dir.Path() + "/d/link.conf");
  auto refused = AtomicFileWriter::OpenAt(dir_fd, "link.conf", "shown/link.conf", 0644);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Err().Message(), "shown/link.conf is a symbolic link, not a regular file");
  EXPECT_FALSE(fs::exists(dir.Path() + "/elsewhere"));
  close(dir_fd);
}

TEST(AtomicWriteFileTest, MissingDirectoryNamesTheTarget) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/nodir/conf";
  base::Error err = AtomicWriteFile(path, "x", 0644);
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
  base::Error err = MakeDirs(dir.Path() + "/file/sub", 0755);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "mkdir " + dir.Path() + "/file: not a directory");
}

// What it creates has the asked mode whatever the umask (000 would make it
// world-writable, 077 unreadable to the users the mode admits); what exists
// keeps its own.
TEST(MakeDirsTest, CreatesWithTheModeAskedWhateverTheUmask) {
  mdfixture::TempDir dir;
  ASSERT_EQ(mkdir((dir.Path() + "/kept").c_str(), 0700), 0);
  for (const mode_t mask : {0000, 0022, 0077, 0777}) {
    const std::string top = dir.Path() + "/u" + std::to_string(mask);
    const mode_t old = umask(mask);
    base::Error err = MakeDirs(top + "/a/b", 0755);
    base::Error kept = MakeDirs(dir.Path() + "/kept/c", 0750);
    umask(old);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_FALSE(kept) << kept.Message();
    for (const std::string& made : {top, top + "/a", top + "/a/b"}) {
      EXPECT_EQ(fs::status(made).permissions(), fs::perms(0755)) << made << " umask " << mask;
    }
    EXPECT_EQ(fs::status(dir.Path() + "/kept/c").permissions(), fs::perms(0750));
    fs::remove(dir.Path() + "/kept/c");
  }
  EXPECT_EQ(fs::status(dir.Path() + "/kept").permissions(), fs::perms(0700));
}

TEST(TemporaryNameTest, OnlyTheExactPatternOfItsTarget) {
  struct Case {
    const char* entry;
    bool is_temporary;
  } cases[] = {
      {".ev.txt.tmp-AbC123", true},
      {".ev.txt.tmp-000000", true},
      {".ev.txt.tmp-AbC12", false},
      {".ev.txt.tmp-AbC1234", false},
      {".ev.txt.tmp-AbC-12", false},
      {".ev.txt.tmp-AbC.12", false},
      {"ev.txt.tmp-AbC123", false},
      {".ev.txt.tmp.AbC123", false},
      {".ev.txtx.tmp-AbC123", false},
      {"..ev.txt.tmp-AbC123", false},
      {".ev.txt", false},
      {".ev.tmp-AbC123", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsTemporaryName(c.entry, "ev.txt"), c.is_temporary) << c.entry;
}

}  // namespace
}  // namespace host
