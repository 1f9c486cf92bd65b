/*
 * Runs the read and write helpers against real pipes and a temporary file, checking both the
 * returned errno value (0 for success) and the bytes delivered. Reads to the end of a pipe finish
 * once its write end is closed, so the tests close that end first or do it from a second thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "base/io.h"

namespace base {
namespace {

// Owns both ends; -1 marks one already closed, so the destructor cannot close a number that has
// since been reused.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(IoTest, WritesAndReadsMoreThanAPipeHoldsAtOnce) {
  const std::string data(1 << 20, 'x');  // 16 pipe buffers: every call is short
  Pipe p;
  std::string got;
  // Needs its own thread: with nobody reading, WriteAll would block as soon as the pipe is full.
  std::thread reader([&] { EXPECT_EQ(ReadToEnd(p.fds[0], &got), 0); });
  EXPECT_EQ(WriteAll(p.fds[1], data), 0);
  p.CloseWriter();
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(IoTest, ReadFullStopsAtTheEndOfTheFile) {
  Pipe p;
  ASSERT_EQ(WriteAll(p.fds[1], "abc"), 0);
  p.CloseWriter();
  char buf[8];
  // Starts at a wrong value so that a count left unset shows up.
  size_t got = 99;
  EXPECT_EQ(ReadFull(p.fds[0], buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "abc");
}

TEST(IoTest, ReadToEndRefusesMoreThanItsLimit) {
  struct Case {
    std::string data;
    size_t limit;
    int want_err;
    // On EFBIG the bytes up to the limit are still delivered: "123456" with limit 5 leaves
    // "12345". An exact fit is no error.
    std::string want;
  } cases[] = {
      {"12345", 5, 0, "12345"},
      {"123456", 5, EFBIG, "12345"},
      {"", 0, 0, ""},
      {"1", 0, EFBIG, ""},
  };
  for (const Case& c : cases) {
    Pipe p;
    ASSERT_EQ(WriteAll(p.fds[1], c.data), 0);
    p.CloseWriter();
    std::string got;
    EXPECT_EQ(ReadToEnd(p.fds[0], &got, c.limit), c.want_err) << c.data;
    EXPECT_EQ(got, c.want) << c.data;
  }
}

TEST(IoTest, AtAnOffsetLeavesTheFilePositionAlone) {
  char name[] = "/tmp/kavro-io-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  // The tail goes first; "hello " then fills bytes 0 to 5.
  EXPECT_EQ(WriteAllAt(fd, "world", 6), 0);
  EXPECT_EQ(WriteAllAt(fd, "hello ", 0), 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  char buf[16];
  size_t got = 0;
  EXPECT_EQ(ReadFullAt(fd, buf, sizeof buf, 0, &got), 0);
  EXPECT_EQ(std::string(buf, got), "hello world");
  EXPECT_EQ(ReadFullAt(-1, buf, sizeof buf, 0, &got), EBADF);
  close(fd);
}

void Ignore(int) {}

TEST(IoTest, ASignalDoesNotCutARead) {
  struct sigaction action = {};
  action.sa_handler = Ignore;  // no SA_RESTART: the blocked read fails with EINTR
  struct sigaction old = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  Pipe p;
  const pthread_t self = pthread_self();
  std::thread writer([&] {
    // Gives the main thread time to block in read, so the signal lands during the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(self, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(WriteAll(p.fds[1], "late"), 0);
    p.CloseWriter();
  });
  std::string got;
  EXPECT_EQ(ReadToEnd(p.fds[0], &got), 0);
  writer.join();
  EXPECT_EQ(got, "late");
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace base
