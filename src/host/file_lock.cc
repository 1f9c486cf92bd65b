#include "host/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "base/sys_error.h"

namespace host {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

}  // namespace

std::string FormatWait(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + "s";
  return std::to_string(wait.count()) + "ms";
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the open file drops the flock with it.
  close(fd_);
  fd_ = -1;
}

kv::Result<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  // Read-only is enough for flock and lets users who cannot write the file
  // still wait on a lock file that root created.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return kv::Error::Plain("open " + path + ": " + kv::ErrnoText(errno));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      close(fd);
      return kv::Error::Plain("lock " + path + ": " + kv::ErrnoText(err));
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      close(fd);
      return kv::Error::Plain(path + " is locked by another process (waited " +
                              FormatWait(timeout) + ")");
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
  FileLock lock;
  lock.fd_ = fd;
  lock.path_ = path;
  return lock;
}

}  // namespace host
