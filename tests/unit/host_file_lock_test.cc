#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../fixtures/md/md_fixture.h"
#include "host/file_lock.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// Another process holding the lock on path until Release (or destruction).
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(stop_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop_[1]);
      auto lock = FileLock::Acquire(path, 0ms);
      char c = lock.Ok() ? '1' : '0';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      while (read(stop_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(stop_[0]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, '1') << "the other process could not take the lock";
  }
  ~OtherHolder() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    close(stop_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
};

TEST(FileLockTest, CreatesMissingFileAndExcludesOthersUntilReleased) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  {
    auto lock = FileLock::Acquire(path, 0ms);
    ASSERT_TRUE(lock.Ok()) << lock.Err().Message();
    EXPECT_TRUE(std::filesystem::exists(path));
    // A second open file is another holder, even in this process.
    auto again = FileLock::Acquire(path, 0ms);
    EXPECT_FALSE(again.Ok());
  }
  EXPECT_TRUE(FileLock::Acquire(path, 0ms).Ok());
}

TEST(FileLockTest, TimesOutWhileAnotherProcessHoldsIt) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  OtherHolder other(path);
  auto start = std::chrono::steady_clock::now();
  auto lock = FileLock::Acquire(path, 300ms);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock.Ok());
  EXPECT_FALSE(lock.Err().HasCode());
  EXPECT_EQ(lock.Err().Message(), path + " is locked by another process (waited 300ms)");
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
}

TEST(FileLockTest, WaitsForTheHolderToLetGo) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/x.lock";
  OtherHolder other(path);
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    other.Release();
  });
  auto lock = FileLock::Acquire(path, 5s);
  releaser.join();
  EXPECT_TRUE(lock.Ok()) << lock.Err().Message();
}

TEST(FileLockTest, OpenFailureNamesThePath) {
  mdfixture::TempDir dir;
  const std::string path = dir.Path() + "/missing/x.lock";
  auto lock = FileLock::Acquire(path, 1s);
  ASSERT_FALSE(lock.Ok());
  EXPECT_EQ(lock.Err().Message(), "open " + path + ": no such file or directory");
}

TEST(FormatWaitTest, SecondsWhenWhole) {
  EXPECT_EQ(FormatWait(10s), "10s");
  EXPECT_EQ(FormatWait(0ms), "0s");
  EXPECT_EQ(FormatWait(1500ms), "1500ms");
}

}  // namespace
}  // namespace host
