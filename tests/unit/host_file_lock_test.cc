#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../fixtures/lock_holder.h"
#include "../fixtures/md/md_fixture.h"
#include "host/file_lock.h"

namespace host {
namespace {

using namespace std::chrono_literals;

using testfixture::LockHolder;

TEST(FileLockTest, CreatesMissingFileAndExcludesOthersUntilReleased) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  {
    // With a wait of 0ms a free lock is still taken, while a held one fails.
    auto lock = FileLock::Acquire(path, 0ms);
    ASSERT_TRUE(lock.Ok()) << lock.Err().Message();
    EXPECT_TRUE(std::filesystem::exists(path));
    // A second open file is another holder, even in this process.
    auto again = FileLock::Acquire(path, 0ms);
    EXPECT_FALSE(again.Ok());
  }
  // The first lock ended with the block above, so the same path can be locked again.
  EXPECT_TRUE(FileLock::Acquire(path, 0ms).Ok());
}

TEST(FileLockTest, TimesOutWhileAnotherProcessHoldsIt) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  LockHolder other(path);
  // The steady clock cannot be set back or forward, so a change of the system time does not upset
  // the bounds below.
  auto start = std::chrono::steady_clock::now();
  auto lock = FileLock::Acquire(path, 300ms);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock.Ok());
  EXPECT_FALSE(lock.Err().HasCode());
  EXPECT_EQ(lock.Err().Message(), path + " is locked by another process (waited 300ms)");
  // The lower bound shows that the full wait was used; the upper one is loose so that a busy
  // machine does not fail the test.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
}

TEST(FileLockTest, WaitsForTheHolderToLetGo) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  LockHolder other(path);
  // Acquire blocks this thread, so the release has to come from another one, about 200ms into a
  // wait of 5s.
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    other.Release();
  });
  auto lock = FileLock::Acquire(path, 5s);
  // Joined before anything else: destroying a thread that is still joinable ends the program, and
  // this one uses the holder by reference.
  releaser.join();
  EXPECT_TRUE(lock.Ok()) << lock.Err().Message();
}

TEST(FileLockTest, OpenFailureNamesThePath) {
  mdfixture::TempDir dir;
  // The file may be created but its directory is not, so this reports the failed open and not a
  // timeout.
  const std::string path = dir.Path() + "/missing/x.lock";
  auto lock = FileLock::Acquire(path, 1s);
  ASSERT_FALSE(lock.Ok());
  EXPECT_EQ(lock.Err().Message(), "open " + path + ": no such file or directory");
}

// Uses lstat, so a symbolic link would show its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-ID and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Whoever can open the lock file can hold the lock: it is created 0600, so
// an unprivileged user cannot make root's MD commands wait.
TEST(FileLockTest, CreatedPrivateSoOtherUsersCannotOpenIt) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  auto lock = FileLock::Acquire(path, 0ms);
  ASSERT_TRUE(lock.Ok()) << lock.Err().Message();
  EXPECT_EQ(ModeOf(path), 0600u);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The other user must be able to search the directory, or the refusal could come from there
  // instead of from the file's mode.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid has given up root setgid would be refused. Exit
    // code 2 means the switch failed, 1 that the open did not end in EACCES. Using _exit keeps the
    // child from running the parent's destructors and test teardown.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(open(path.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Runs fn as uid 65534 in a child; its exit status (0 on success).
int AsNobody(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(fn());
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A lock file of this user's that others could open (left so by an older
// version) may be held open by one of them: it is replaced, not narrowed.
TEST(FileLockTest, ReplacesALooserFileOfItsOwn) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  std::ofstream(path) << "";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const ino_t before = InodeOf(path);
  // Held through a descriptor opened while the file was loose (another
  // open file of this process counts as another holder).
  const int old = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(flock(old, LOCK_EX), 0);
  EXPECT_TRUE(FileLock::Acquire(path, 0ms).Ok());
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_NE(InodeOf(path), before);
  close(old);
}

// Links, FIFOs and directories of this user's own are refused, and nothing
// is followed or waited on.
TEST(FileLockTest, RefusesWhatIsNoRegularFileOfItsOwn) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  const std::string target = dir.Path() + "/target";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"dangling link", [&] { std::filesystem::create_symlink(target, path); },
       path + " is a symbolic link, not a regular file"},
      {"link to a file",
       [&] {
         std::ofstream(target) << "theirs";
         chmod(target.c_str(), 0644);
         std::filesystem::create_symlink(target, path);
       },
       path + " is a symbolic link, not a regular file"},
      {"FIFO", [&] { mkfifo(path.c_str(), 0600); }, path + " is a FIFO, not a regular file"},
      {"directory", [&] { std::filesystem::create_directory(path); },
       path + " is a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    c.make();
    auto lock = FileLock::Acquire(path, 0ms);
    ASSERT_FALSE(lock.Ok()) << c.name;
    EXPECT_EQ(lock.Err().Message(), c.message) << c.name;
    std::filesystem::remove(path);
  }
  EXPECT_EQ(ModeOf(target), 0644u);
  std::filesystem::remove(target);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// What another user put under the lock's name in a shared sticky directory
// (as /var/lock is) cannot stall root: it is replaced by root's own file,
// even while that user holds a flock on it, and what a link points at is
// neither created nor changed.
TEST(FileLockTest, RootReplacesWhatAnotherUserPlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  mdfixture::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string shared = dir.Path() + "/lock";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string path = shared + "/x.lock";
  const std::string victim = dir.Path() + "/victim";
  std::ofstream(victim) << "root's";
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);

  struct Case {
    std::string name;
    std::function<int()> plant;  // run as nobody
  } cases[] = {
      {"file", [&] { return creat(path.c_str(), 0644) >= 0 ? 0 : 1; }},
      {"private file", [&] { return creat(path.c_str(), 0600) >= 0 ? 0 : 1; }},
      {"link", [&] { return symlink(victim.c_str(), path.c_str()); }},
      {"dangling link", [&] { return symlink((dir.Path() + "/new").c_str(), path.c_str()); }},
      {"directory", [&] { return mkdir(path.c_str(), 0755); }},
      {"FIFO", [&] { return mkfifo(path.c_str(), 0644); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(AsNobody(c.plant), 0) << c.name;
    auto lock = FileLock::Acquire(path, 0ms);
    ASSERT_TRUE(lock.Ok()) << c.name << ": " << lock.Err().Message();
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_uid, 0u) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    lock->Release();
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  EXPECT_EQ(ModeOf(victim), 0644u);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/new"));
  // Only the lock file is left: nothing planted and no temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(shared));

  // The planter holds the lock on the file it made: root does not wait.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "1", 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto lock = FileLock::Acquire(path, 0ms);
  EXPECT_TRUE(lock.Ok()) << lock.Err().Message();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// An unprivileged user cannot replace root's lock file in a sticky
// directory: the error says whose it is. Root's lock is untouched.
TEST(FileLockTest, AnotherUsersFileThatCannotBeReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  mdfixture::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 01777), 0);
  const std::string path = dir.Path() + "/x.lock";
  auto root_lock = FileLock::Acquire(path, 0ms);
  ASSERT_TRUE(root_lock.Ok()) << root_lock.Err().Message();
  const ino_t before = InodeOf(path);
  const std::string want = path + " is owned by uid 0, not by uid 65534, and cannot be replaced: " +
                           "operation not permitted";
  EXPECT_EQ(AsNobody([&] {
              auto lock = FileLock::Acquire(path, 0ms);
              return !lock.Ok() && lock.Err().Message() == want ? 0 : 1;
            }),
            0);
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Where anyone may rename what the directory holds, no lock file in it can
// be trusted; another user's directory likewise.
TEST(FileLockTest, RefusesADirectoryOthersCanRearrange) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  auto lock = FileLock::Acquire(path, 0ms);
  ASSERT_FALSE(lock.Ok());
  EXPECT_EQ(lock.Err().Message(), dir.Path() + " is writable by every user and not sticky " +
                                      "(anyone could replace " + path + ")");
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(chmod(dir.Path().c_str(), 0775), 0);  // a group of its own: not every user
  EXPECT_TRUE(FileLock::Acquire(path, 0ms).Ok());

  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(chown(dir.Path().c_str(), 65534, 65534), 0);
  auto theirs = FileLock::Acquire(path, 0ms);
  ASSERT_FALSE(theirs.Ok());
  EXPECT_EQ(theirs.Err().Message(), dir.Path() + " is owned by uid 65534, not by root or uid 0 " +
                                        "(its owner could replace " + path + ")");
}

// Zero counts as whole seconds, while 1500ms stays in milliseconds and is not rounded.
TEST(FormatWaitTest, SecondsWhenWhole) {
  EXPECT_EQ(FormatWait(10s), "10s");
  EXPECT_EQ(FormatWait(0ms), "0s");
  EXPECT_EQ(FormatWait(1500ms), "1500ms");
}

}  // namespace
}  // namespace host
