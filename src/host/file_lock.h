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

  // Opens path (creating it with mode 0600 when missing; its directory must
  // exist) and takes the lock, retrying until timeout has passed. A zero
  // timeout tries once. The file must be a regular file owned by this user
  // (a symbolic link is refused, not followed); looser mode bits are narrowed
  // to 0600. Errors are plain and name the path.
  static kv::Result<FileLock> Acquire(const std::string& path, std::chrono::milliseconds timeout);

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
