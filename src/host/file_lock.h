// Exclusive advisory whole-file locks (flock) shared between processes.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace host {

// Holds an exclusive flock on one file until destroyed or released. The lock
// belongs to the open file, so a second Acquire of the same path in the same
// process waits like any other process would: it is not reentrant.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock on path, retrying until timeout has passed (a zero
  // timeout tries once). Its directory must exist, belong to root or to this
  // user, and let no one else replace what is in it (not writable by others,
  // or sticky).
  //
  // Only a regular file of this user's with no bits for others is locked as
  // it is: anyone who could open the file could hold the lock. Anything else
  // at the name that another user owns (a file, a link, a directory), and a
  // file of this user's that others could have opened, is replaced by a new
  // 0600 file, already locked, in one atomic exchange; what it replaced is
  // removed, never followed or written. A link, FIFO or directory of this
  // user's is refused. A missing file is created. Errors are plain and name
  // the path.
  static base::Result<FileLock> Acquire(const std::string& path, std::chrono::milliseconds timeout);

  bool Held() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
};

// "10s", "1500ms": a wait as messages show it.
std::string FormatWait(std::chrono::milliseconds wait);

}  // namespace host
