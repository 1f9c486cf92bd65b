// What a FileLock does the same on every platform: moving and dropping the
// lock, and the wait's text. Opening, locking and releasing are each
// platform's own (file_lock.cc, win/file_lock.cc).
#include <string>
#include <utility>

#include "host/file_lock.h"

namespace host {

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

}  // namespace host
