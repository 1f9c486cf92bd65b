/*
 * Checks a lock that lives on a file: FileLock::Acquire creates or opens the file, insists on a
 * regular file of the caller's own, keeps its mode at 0600 and waits up to the given time for the
 * current holder. The lock lasts as long as the returned object, so tests keep it in a variable
 * while it matters and let it go by leaving the scope. LockHolder supplies the competing holder.
 * Checks that need a second user come last in their tests and are skipped unless run as root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// A lock file left from before with bits for others loses them.
TEST(FileLockTest, NarrowsALooserFileOfItsOwn) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  std::ofstream(path) << "";
  // Set explicitly, since the umask decides which mode the stream created the file with.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(FileLock::Acquire(path, 0ms).Ok());
  EXPECT_EQ(ModeOf(path), 0600u);
}

// Nothing planted under the lock's name is followed, opened for long or
// taken over: a symbolic link (whose target is neither created nor
// changed), a FIFO (no wait for a writer), a directory, another user's file.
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
       "open " + path + ": is a directory"},
  };
  // Every case starts with the name free, because the previous object is removed at the end of the
  // round; for a link that removes the link and leaves its target.
  for (const Case& c : cases) {
    c.make();
    auto lock = FileLock::Acquire(path, 0ms);
    ASSERT_FALSE(lock.Ok()) << c.name;
    EXPECT_EQ(lock.Err().Message(), c.message) << c.name;
    std::filesystem::remove(path);
  }
  // The target made by the second case still has 0644, so the mode was not narrowed through the
  // link.
  EXPECT_EQ(ModeOf(target), 0644u);
  std::filesystem::remove(target);
  EXPECT_FALSE(std::filesystem::exists(target));

  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  // Root could open and change this file whatever its mode, so the refusal has to come from the
  // owner check, and the mode must stay as it was.
  std::ofstream(path) << "";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  auto lock = FileLock::Acquire(path, 0ms);
  ASSERT_FALSE(lock.Ok());
  EXPECT_EQ(lock.Err().Message(),
            path + " is owned by uid 65534, not by uid 0 (another user could hold the lock)");
  EXPECT_EQ(ModeOf(path), 0644u);
}

// Zero counts as whole seconds, while 1500ms stays in milliseconds and is not rounded.
TEST(FormatWaitTest, SecondsWhenWhole) {
  EXPECT_EQ(FormatWait(10s), "10s");
  EXPECT_EQ(FormatWait(0ms), "0s");
  EXPECT_EQ(FormatWait(1500ms), "1500ms");
}

}  // namespace
}  // namespace host
