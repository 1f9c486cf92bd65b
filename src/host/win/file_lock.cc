// Exclusive whole-file locks on Windows: the lock file opened (or created)
// without following a reparse point, refused when it is a directory or a
// link, and locked with LockFileEx, retried until the timeout. Windows files
// carry no mode bits to narrow: who may open the lock file is the
// directory's ACL.
#include "host/file_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <thread>
#include <utility>

#include "host/win/account.h"

namespace host {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

base::Error Failed(std::string_view op, const std::string& path, DWORD error) {
  std::string text = win::ErrorText(error);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return base::Error::Plain(std::string(op) + " " + path + ": " + text);
}

}  // namespace

void FileLock::Release() {
  if (fd_ < 0) return;
  _close(fd_);  // closing the handle drops its locks
  fd_ = -1;
}

base::Result<FileLock> FileLock::Acquire(const std::string& path,
                                         std::chrono::milliseconds timeout) {
  HANDLE h = CreateFileW(win::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return Failed("stat", path, e);
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(h);
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return base::Error::Plain(path + " is " + (link ? "a symbolic link" : "a directory") +
                              ", not a regular file");
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    OVERLAPPED whole{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole)) {
      break;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) {
      CloseHandle(h);
      return Failed("lock", path, e);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      CloseHandle(h);
      return base::Error::Plain(path + " is locked by another process (waited " +
                                FormatWait(timeout) + ")");
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
  FileLock lock;
  lock.fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (lock.fd_ < 0) {
    CloseHandle(h);
    return base::Error::Plain("lock " + path + ": no descriptor for the handle");
  }
  lock.path_ = path;
  return lock;
}

}  // namespace host
