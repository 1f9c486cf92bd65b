#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
  LockHolder other(path);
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
  LockHolder other(path);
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
