// Atomic replacement on Windows: the new contents go to a temporary file
// created next to the target (CREATE_NEW: a planted name is never opened),
// are flushed to the device, and replace the target with MoveFileEx
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) only after every write
// succeeded. A target that is a directory or a reparse point (a symbolic
// link, a junction) is refused. Modes are POSIX's business: a file's access
// comes from its directory's ACL.
#include "host/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "host/win/account.h"

namespace host {
namespace {

constexpr int kTempAttempts = 100;

base::Error WinError(std::string_view op, const std::string& path, DWORD error) {
  return base::Error::Plain(std::string(op) + " " + path + ": " +
                            win::AsReason(win::ErrorText(error)));
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string DirOf(const std::string& path) {
  const size_t at = LastSeparator(path);
  if (at == std::string::npos) return ".";
  return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

std::string BaseOf(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string TempPrefix(const std::string& name) {
  std::string prefix(".");
  prefix.append(name).append(".tmp-");
  return prefix;
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator(std::random_device{}() ^ GetTickCount64() ^
                                   (uint64_t{GetCurrentProcessId()} << 32));
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[generator() % (sizeof kChars - 1)];
  return out;
}

// Why path, when it exists, is no file to replace; empty when it is one or
// is missing. error receives a failure to look.
std::string NotReplaceable(const std::string& path, base::Error* error) {
  const DWORD attrs = GetFileAttributesW(win::Widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) *error = WinError("open", path, e);
    return "";
  }
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a symbolic link";
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  if ((attrs & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
  return "";
}

}  // namespace

std::string_view NonRegularKind(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a device";
    case S_IFDIR:
      return "a directory";
    default:
      return "a special file";
  }
}

base::Error CheckReplaceable(const std::string& path) {
  base::Error error;
  const std::string kind = NotReplaceable(path, &error);
  if (error) return error;
  if (!kind.empty()) return base::Error::Plain(path + " is " + kind + ", not a regular file");
  const DWORD dir = GetFileAttributesW(win::Widen(DirOf(path)).c_str());
  if (dir == INVALID_FILE_ATTRIBUTES || (dir & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return WinError("open", path,
                    dir == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
  }
  return {};
}

base::Result<AtomicFileWriter> AtomicFileWriter::Open(const std::string& path, mode_t) {
  if (base::Error err = CheckReplaceable(path)) return err;
  AtomicFileWriter w;
  w.name_ = path;
  w.shown_ = path;
  const std::string prefix = DirOf(path) + "\\" + TempPrefix(BaseOf(path));
  for (int attempt = 0; w.fd_ < 0; ++attempt) {
    std::string temp = prefix + RandomSuffix();
    HANDLE h = CreateFileW(win::Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      w.fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
      if (w.fd_ < 0) {
        CloseHandle(h);
        DeleteFileW(win::Widen(temp).c_str());
        return base::Error::Plain("open " + path + ": " + std::strerror(errno));
      }
      w.temp_ = std::move(temp);
    } else {
      const DWORD e = GetLastError();
      if (e != ERROR_FILE_EXISTS || attempt + 1 >= kTempAttempts) return WinError("open", path, e);
    }
  }
  w.buffer_.reserve(kBufferSize);
  return w;
}

// Entries of an open directory descriptor are a POSIX notion.
base::Result<AtomicFileWriter> AtomicFileWriter::OpenAt(int, const std::string&,
                                                        const std::string& shown, mode_t) {
  return base::Error::Plain("open " + shown + ": not supported on Windows");
}

base::Error AtomicFileWriter::WriteOut(std::string_view data) {
  while (!data.empty()) {
    const int n =
        _write(fd_, data.data(), static_cast<unsigned>(std::min<size_t>(data.size(), 1 << 30)));
    if (n < 0) return base::Error::Plain("write " + shown_ + ": " + std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Error AtomicFileWriter::Replace() {
  // The runtime hands the descriptor's handle over as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (!FlushFileBuffers(handle)) return WinError("sync", shown_, GetLastError());
  const int rc = _close(fd_);
  fd_ = -1;
  if (rc != 0) return base::Error::Plain("close " + shown_ + ": " + std::strerror(errno));
  if (!MoveFileExW(win::Widen(temp_).c_str(), win::Widen(name_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return WinError("rename", shown_, GetLastError());
  }
  temp_.clear();
  return {};
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) DeleteFileW(win::Widen(temp_).c_str());
  temp_.clear();
  buffer_.clear();
}

// Windows has no links inside a path that a writer must guard against the
// way POSIX does: reparse points in place of the target are refused above.
base::Error AtomicWriteFileNoFollow(const std::string& path, std::string_view data, mode_t mode) {
  return AtomicWriteFile(path, data, mode);
}

// No signal ends a Windows process with the chance to remove files; the
// temporary file of a killed writer waits for RemoveStaleTemporaries.
RemoveOnSignal::RemoveOnSignal(int, const std::string&) {}
RemoveOnSignal::RemoveOnSignal(RemoveOnSignal&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}
RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
  slot_ = std::exchange(other.slot_, -1);
  return *this;
}
void RemoveOnSignal::Release() { slot_ = -1; }

void RemoveStaleTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string prefix = TempPrefix(BaseOf(path));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::u8path(DirOf(path)), ec)) {
    const std::u8string wide = entry.path().filename().u8string();
    const std::string name(wide.begin(), wide.end());
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
}

base::Error MakeDirs(const std::string& dir, mode_t) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::u8path(dir);
  if (std::filesystem::is_directory(p, ec)) return {};
  std::filesystem::create_directories(p, ec);
  if (ec) return base::Error::Plain("mkdir " + dir + ": " + win::AsReason(ec.message()));
  return {};
}

}  // namespace host
