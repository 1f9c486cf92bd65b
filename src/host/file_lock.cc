#include "host/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "base/sys_error.h"
#include "host/atomic_file.h"

namespace host {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

// The lock file must be a regular file of this user's. One left from before
// with bits for others loses them: every user who could read it could also
// hold the lock. Another user's file is refused, not taken over.
kv::Error CheckLockFile(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) return kv::Error::Plain("stat " + path + ": " + kv::ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) {
    return kv::Error::Plain(path + " is " + std::string(NonRegularKind(st.st_mode)) +
                            ", not a regular file");
  }
  if (st.st_uid != geteuid()) {
    return kv::Error::Plain(path + " is owned by uid " + std::to_string(st.st_uid) +
                            ", not by uid " + std::to_string(geteuid()) +
                            " (another user could hold the lock)");
  }
  if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) {
    return kv::Error::Plain("chmod " + path + ": " + kv::ErrnoText(errno));
  }
  return {};
}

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
  // Read-only is enough for flock. 0600: whoever can open the file can hold
  // the lock, so only its owner may. No symbolic link is followed, and
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return kv::Error::Plain(path + " is a symbolic link, not a regular file");
    }
    return kv::Error::Plain("open " + path + ": " + kv::ErrnoText(err));
  }
  if (kv::Error err = CheckLockFile(fd, path)) {
    close(fd);
    return err;
  }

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
