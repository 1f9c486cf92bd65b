// The POSIX calls of src/base/win/posix.h, made of Windows calls. pread and
// pwrite transfer at an OVERLAPPED offset on the descriptor's synchronous
// handle, which leaves the descriptor's own position alone as on POSIX.
#include <glob.h>
#include <windows.h>
// After windows.h.
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

OVERLAPPED At(off_t offset) {
  OVERLAPPED at{};
  const auto o = static_cast<unsigned long long>(offset);
  at.Offset = static_cast<DWORD>(o);
  at.OffsetHigh = static_cast<DWORD>(o >> 32);
  return at;
}

DWORD Chunk(size_t len) { return len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len); }

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// The descriptor's Windows handle; INVALID_HANDLE_VALUE, with errno set,
// when it has none.
HANDLE HandleOf(int fd) {
  // The runtime hands the handle over as an integer.
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
  if (h == INVALID_HANDLE_VALUE) errno = EBADF;
  return h;
}

}  // namespace

ssize_t pread(int fd, void* buf, size_t len, off_t offset) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  if (!ReadFile(h, buf, Chunk(len), &n, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOf(error);
    return -1;
  }
  return static_cast<ssize_t>(n);
}

ssize_t pwrite(int fd, const void* buf, size_t len, off_t offset) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  if (!WriteFile(h, buf, Chunk(len), &n, &at)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  return static_cast<ssize_t>(n);
}

int SparseTruncate(int fd, off_t length) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  DWORD ignored = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER position{};
  LARGE_INTEGER end{};
  end.QuadPart = length;
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT) ||
      !SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return 0;
}

char* mkdtemp(char* tmpl) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const size_t len = std::strlen(tmpl);
  if (len < 6 || std::strcmp(tmpl + len - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  unsigned long long mix =
      GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = len - 6; i < len; ++i) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      tmpl[i] = kChars[(mix >> 33) % (sizeof kChars - 1)];
    }
    if (CreateDirectoryA(tmpl, nullptr)) return tmpl;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EEXIST;
  return nullptr;
}

int flock(int fd, int operation) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED whole{};
  if ((operation & LOCK_UN) != 0) {
    if (UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  DWORD flags = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if ((operation & LOCK_NB) != 0) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  errno = ErrnoOf(GetLastError());
  return -1;
}

namespace {

std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n - 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  return out;
}

}  // namespace

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned flags) {
  if (old_dir != AT_FDCWD || new_dir != AT_FDCWD) {
    errno = ENOSYS;
    return -1;
  }
  const DWORD move = (flags & RENAME_NOREPLACE) != 0 ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (MoveFileExW(Wide(old_path).c_str(), Wide(new_path).c_str(), move)) return 0;
  errno = ErrnoOf(GetLastError());
  return -1;
}

namespace {

std::mutex g_stop_mutex;
std::condition_variable g_stop_cv;
int g_stop_signal = 0;

BOOL WINAPI OnConsoleControl(DWORD event) {
  {
    std::lock_guard lock(g_stop_mutex);
    g_stop_signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  }
  g_stop_cv.notify_all();
  return TRUE;  // handled: the waiter ends the process in its own time
}

}  // namespace

int sigwait(const sigset_t* set, int* sig) {
  static const bool installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
  (void)installed;
  std::unique_lock lock(g_stop_mutex);
  g_stop_cv.wait(lock, [&] { return g_stop_signal != 0 && (*set & (1ull << g_stop_signal)) != 0; });
  *sig = g_stop_signal;
  return 0;
}

// glob: patterns of *, ? and [...] per path component, a backslash escaping
// the character after it; matches sorted as POSIX glob sorts them.
namespace {

bool Match(const char* p, const char* s) {
  for (; *p != '\0'; ++p, ++s) {
    switch (*p) {
      case '*':
        for (const char* rest = s;; ++rest) {
          if (Match(p + 1, rest)) return true;
          if (*rest == '\0') return false;
        }
      case '?':
        if (*s == '\0') return false;
        break;
      case '[': {
        if (*s == '\0') return false;
        const char* q = p + 1;
        const bool negate = *q == '!' || *q == '^';
        if (negate) ++q;
        bool hit = false;
        for (bool first = true; *q != '\0' && (first || *q != ']'); first = false, ++q) {
          if (q[1] == '-' && q[2] != ']' && q[2] != '\0') {
            hit |= *s >= q[0] && *s <= q[2];
            q += 2;
          } else {
            hit |= *s == *q;
          }
        }
        if (*q != ']') return *s == '[' && Match(p + 1, s + 1);  // no class: a plain [
        if (hit == negate) return false;
        p = q;
        break;
      }
      case '\\':
        if (p[1] != '\0') ++p;
        [[fallthrough]];
      default:
        if (*s != *p) return false;
    }
  }
  return *s == '\0';
}

bool HasMagic(const std::string& component) {
  return component.find_first_of("*?[") != std::string::npos;
}

std::string Unescape(const std::string& component) {
  std::string out;
  for (size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '\\' && i + 1 < component.size()) ++i;
    out += component[i];
  }
  return out;
}

}  // namespace

int glob(const char* pattern, int, int (*)(const char*, int), glob_t* out) {
  namespace fs = std::filesystem;
  // Split at '/' only: a backslash escapes here, as the callers write it.
  std::string text = pattern;
  // The root, "/" or a drive's "C:/", is no component to look for.
  std::string root;
  if (!text.empty() && text[0] == '/') {
    root = "/";
  } else if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
             text[1] == ':' && text[2] == '/') {
    root = text.substr(0, 3);
  }
  std::vector<std::string> parts;
  size_t start = root.size();
  for (size_t i = start; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::string> found{root};
  for (const std::string& component : parts) {
    std::vector<std::string> next;
    for (const std::string& dir : found) {
      const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
      if (!HasMagic(component)) {
        const std::string path = base + Unescape(component);
        std::error_code ec;
        if (fs::exists(fs::u8path(path), ec)) next.push_back(path);
        continue;
      }
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(fs::u8path(base.empty() ? "." : base), ec)) {
        const std::u8string wide_name = entry.path().filename().u8string();
        const std::string name(wide_name.begin(), wide_name.end());
        if (name[0] == '.' && component[0] != '.') continue;
        if (Match(component.c_str(), name.c_str())) next.push_back(base + name);
      }
    }
    found = std::move(next);
  }
  std::sort(found.begin(), found.end());
  out->gl_pathc = found.size();
  out->gl_pathv = new char*[found.size() + 1];
  for (size_t i = 0; i < found.size(); ++i) {
    out->gl_pathv[i] = new char[found[i].size() + 1];
    std::memcpy(out->gl_pathv[i], found[i].c_str(), found[i].size() + 1);
  }
  out->gl_pathv[found.size()] = nullptr;
  return found.empty() ? GLOB_NOMATCH : 0;
}

void globfree(glob_t* g) {
  for (size_t i = 0; i < g->gl_pathc; ++i) delete[] g->gl_pathv[i];
  delete[] g->gl_pathv;
  g->gl_pathv = nullptr;
  g->gl_pathc = 0;
}
