#include "host/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "base/fd.h"
#include "base/io.h"
#include "base/sys_error.h"
#include "host/atomic_file.h"
#include "host/temp_files.h"

namespace host {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What is in the lock file's directory stays there only if nobody else can
// swap it: the directory is root's or this user's, and others may not write
// to it unless it is sticky (as /var/lock, /run/lock and /tmp are).
base::Error CheckLockDir(int dir_fd, const std::string& path) {
  struct stat st;
  if (fstat(dir_fd, &st) != 0) return base::SysError("stat", DirOf(path), errno);
  const uid_t me = geteuid();
  if (st.st_uid != 0 && st.st_uid != me) {
    return base::Error::Plain(DirOf(path) + " is owned by uid " + std::to_string(st.st_uid) +
                              ", not by root or uid " + std::to_string(me) +
                              " (its owner could replace " + path + ")");
  }
  if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return base::Error::Plain(DirOf(path) +
                              " is writable by every user and not sticky (anyone "
                              "could replace " +
                              path + ")");
  }
  return {};
}

// Why a found entry is not used as it is, for the error when it cannot be
// replaced.
std::string Unusable(const std::string& path, const struct stat& st) {
  if (st.st_uid != geteuid()) {
    return path + " is owned by uid " + std::to_string(st.st_uid) + ", not by uid " +
           std::to_string(geteuid());
  }
  return path + " has mode " + Octal(st.st_mode) + " (others could have opened it)";
}

// Puts a new locked 0600 file at name in place of found (what was seen
// there) by one atomic exchange, and removes found. Nothing (no error, no
// descriptor) when the entry changed in between: the caller looks again.
base::Result<base::UniqueFd> Replace(int dir_fd, const std::string& name, const std::string& path,
                                     const struct stat& found) {
  auto fresh = CreateTemporaryAt(dir_fd, name, O_RDONLY, path);
  if (!fresh.Ok()) return fresh.Err();
  RemoveOnSignal guard(dir_fd, fresh->name);
  const char* temp = fresh->name.c_str();
  if (fchmod(fresh->fd.Get(), 0600) != 0) {
    const int err = errno;
    unlinkat(dir_fd, temp, 0);
    return base::SysError("chmod", path, err);
  }
  if (renameat2(dir_fd, temp, dir_fd, name.c_str(), RENAME_EXCHANGE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without exchanges: a plain rename puts the new file in
      // place as well, only without telling what it replaced.
      if (renameat(dir_fd, temp, dir_fd, name.c_str()) == 0) return std::move(fresh->fd);
      err = errno;
    }
    unlinkat(dir_fd, temp, 0);
    if (err == ENOENT) return base::UniqueFd();
    return base::Error::Plain(Unusable(path, found) +
                              ", and cannot be replaced: " + base::ErrnoText(err));
  }
  struct stat swapped;
  if (fstatat(dir_fd, temp, &swapped, AT_SYMLINK_NOFOLLOW) == 0 && !SameFile(swapped, found)) {
    // Another process put a file there after it was looked at: it goes back.
    renameat2(dir_fd, temp, dir_fd, name.c_str(), RENAME_EXCHANGE);
    unlinkat(dir_fd, temp, 0);
    return base::UniqueFd();
  }
  // A directory that is not empty stays under the temporary name.
  unlinkat(dir_fd, temp, S_ISDIR(found.st_mode) ? AT_REMOVEDIR : 0);
  return std::move(fresh->fd);
}

// A descriptor of a usable lock file at name, or nothing when the entry
// changed while it was looked at.
base::Result<base::UniqueFd> OpenLockFile(int dir_fd, const std::string& name,
                                          const std::string& path) {
  // Read-only is enough for flock. No symbolic link is followed, and
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
  base::UniqueFd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid()) {
    const int err = errno;
    if (err == ENOENT) {
      fd.Reset(
          openat(dir_fd, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.Valid()) {
        if (fchmod(fd.Get(), 0600) != 0) return base::SysError("chmod", path, errno);
        return fd;
      }
      if (errno == EEXIST) return base::UniqueFd();
      return base::SysError("open", path, errno);
    }
    // A link, another user's file this user may not open, a socket: judged
    // by what the name itself is.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return base::UniqueFd();
      return base::SysError("open", path, err);
    }
  } else if (fstat(fd.Get(), &st) != 0) {
    return base::SysError("stat", path, errno);
  }
  if (st.st_uid == geteuid()) {
    if (!S_ISREG(st.st_mode)) {
      return base::Error::Plain(path + " is " + std::string(NonRegularKind(st.st_mode)) +
                                ", not a regular file");
    }
    if ((st.st_mode & 077) == 0) return fd;
  }
  fd.Reset();
  return Replace(dir_fd, name, path, st);
}

// Waits for the flock until deadline; false when another process kept it.
base::Result<bool> LockBefore(int fd, const std::string& path,
                              std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (base::RetryOnInterrupt([fd] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return true;
    if (errno != EWOULDBLOCK) return base::SysError("lock", path, errno);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

}  // namespace

void FileLock::Release() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the open file drops the flock with it.
  close(fd_);
  fd_ = -1;
}

base::Result<FileLock> FileLock::Acquire(const std::string& path,
                                         std::chrono::milliseconds timeout) {
  base::UniqueFd dir_fd(open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.Valid()) return base::SysError("open", path, errno);
  if (base::Error err = CheckLockDir(dir_fd.Get(), path)) return err;
  const std::string name = BaseOf(path);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto fd = OpenLockFile(dir_fd.Get(), name, path);
    if (!fd.Ok()) return fd.Err();
    if (fd->Valid()) {
      auto locked = LockBefore(fd->Get(), path, deadline);
      if (!locked.Ok()) return locked.Err();
      if (!*locked) {
        return base::Error::Plain(path + " is locked by another process (waited " +
                                  FormatWait(timeout) + ")");
      }
      // The lock counts only for the file the name still leads to: one
      // replaced while this process waited is not the shared lock any more.
      struct stat held;
      struct stat named;
      if (fstat(fd->Get(), &held) == 0 &&
          fstatat(dir_fd.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(held, named)) {
        FileLock lock;
        lock.fd_ = fd->Release();
        lock.path_ = path;
        return lock;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return base::Error::Plain(path + " is locked by another process (waited " +
                                FormatWait(timeout) + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace host
