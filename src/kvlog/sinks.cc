#include "kvlog/sinks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "base/io.h"
#include "base/local_zone.h"
#include "base/parse_int.h"
#include "base/sys_error.h"
#include "host/atomic_file.h"
#include "host/paths.h"

namespace kvlog {
namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kTimestampPattern = "0000-00-00T00-00-00.000";
constexpr mode_t kFileMode = 0600;

void SplitTime(Clock::time_point t, std::time_t* secs, long* nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  long long s = ns / 1000000000;
  long long rest = ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --s;
  }
  *secs = static_cast<std::time_t>(s);
  *nanos = static_cast<long>(rest);
}

// The entry's time as a natural time text: local time with nanoseconds (trailing
// zeros dropped), UTC offset and zone abbreviation.
std::string NaturalTime(Clock::time_point t) {
  std::time_t secs;
  long nanos;
  SplitTime(t, &secs, &nanos);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char head[32];
  std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = head;
  if (nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09ld", nanos);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += ' ';
  out += base::ZoneOffsetText(tm, secs);
  out += ' ';
  out += base::ZoneAbbreviation(tm);
  return out;
}

// Never throws: a failing report has nowhere else to go.
void ReportWriteError(std::FILE* err, Clock::time_point t, std::string_view reason) noexcept {
  try {
    std::string line = NaturalTime(t);
    line += " write error: ";
    line += reason;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
  } catch (...) {
  }
}

struct PathParts {
  std::string dir;   // "." for a bare file name
  std::string stem;  // base name without extension
  std::string ext;   // ".log" or empty
};

PathParts Split(std::string_view path) {
  PathParts p;
  std::string_view base = path;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    p.dir.assign(1, '.');
  } else {
    // Built from the path's own characters: the root case keeps its slash.
    p.dir = std::string(path.substr(0, slash == 0 ? 1 : slash));
    base = path.substr(slash + 1);
  }
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos) dot = base.size();
  p.stem = std::string(base.substr(0, dot));
  p.ext = std::string(base.substr(dot));
  return p;
}

std::string JoinDir(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Parses "<UTC time>" or "<UTC time>-<serial>" from a backup name's middle.
bool ParseBackupMiddle(std::string_view mid, std::string* stamp, long* serial) {
  if (mid.size() < kTimestampPattern.size()) return false;
  for (size_t i = 0; i < kTimestampPattern.size(); ++i) {
    bool digit = mid[i] >= '0' && mid[i] <= '9';
    if ((kTimestampPattern[i] == '0') != digit) return false;
    if (!digit && mid[i] != kTimestampPattern[i]) return false;
  }
  std::string_view rest = mid.substr(kTimestampPattern.size());
  *serial = 0;
  if (!rest.empty()) {
    if (rest[0] != '-') return false;
    auto number = base::ParseUint(rest.substr(1), 31);
    if (!number.Ok()) return false;
    *serial = static_cast<long>(*number);
  }
  *stamp = std::string(mid.substr(0, kTimestampPattern.size()));
  return true;
}

}  // namespace

std::string_view Tag(Level level) {
  switch (level) {
    case Level::kDebug:
      return "[DEBUG]";
    case Level::kInfo:
      return "[INFO]";
    case Level::kWarn:
      return "[WARN]";
    case Level::kError:
      return "[ERROR]";
    case Level::kFatal:
      return "[FATAL]";
  }
  return "[INFO]";
}

int Color(Level level) {
  switch (level) {
    case Level::kDebug:
      return 35;
    case Level::kInfo:
      return 32;
    case Level::kWarn:
      return 33;
    default:
      return 31;
  }
}

std::string FormatFileLine(const spdlog::details::log_msg& msg) {
  std::time_t secs;
  long nanos;
  SplitTime(msg.time, &secs, &nanos);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(nanos / 1000000));
  std::string line = stamp;
  line += Tag(FromSpdlog(msg.level));
  line += ' ';
  if (msg.logger_name.size() != 0) {
    line.append(msg.logger_name.data(), msg.logger_name.size());
    line += ' ';
  }
  line.append(msg.payload.data(), msg.payload.size());
  line += '\n';
  return line;
}

std::string BackupName(std::string_view path, Clock::time_point utc_time, int serial) {
  std::time_t secs;
  long nanos;
  SplitTime(utc_time, &secs, &nanos);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(nanos / 1000000));
  PathParts p = Split(path);
  std::string name = p.stem;
  name.append("-").append(stamp);
  if (serial != 0) name.append("-").append(std::to_string(serial));
  name.append(p.ext);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? name : std::string(path.substr(0, slash + 1)) + name;
}

ConsoleSink::ConsoleSink(std::FILE* out, const std::atomic<Level>* threshold)
    : out_(out), threshold_(threshold) {}

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
  try {
    Level level = FromSpdlog(msg.level);
    if (threshold_ != nullptr && level < threshold_->load(std::memory_order_relaxed)) return;
    std::string line = "\33[" + std::to_string(Color(level)) + "m";
    line += Tag(level);
    line += "\33[0m ";
    line.append(msg.payload.data(), msg.payload.size());
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  } catch (...) {
    // The console is the last resort; there is nowhere to report to.
  }
}

void ConsoleSink::flush_() { std::fflush(out_); }

RotatingFileSink::RotatingFileSink(std::string path, const std::atomic<Level>* threshold,
                                   std::uint64_t max_bytes, int max_backups, std::FILE* err)
    : path_(std::move(path)),
      threshold_(threshold),
      max_bytes_(max_bytes),
      max_backups_(max_backups),
      err_(err) {}

RotatingFileSink::~RotatingFileSink() { CloseLocked(); }

void RotatingFileSink::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void RotatingFileSink::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string RotatingFileSink::OpenFile() {
  // Nothing is written into a host tree that root may not trust.
  if (base::Error err = host::CheckHostRoot()) return err.Message();
  // O_APPEND: concurrent invocations each append whole lines. 0600: the
  // command lines it holds are the administrator's business (backups are
  // this file renamed, so they keep its mode). No symbolic link is followed
  // unless it is root's or this user's own (a log linked to /dev/null), and
  // then only to a file that exists; O_NONBLOCK keeps a FIFO from blocking.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
  fd_ = ::open(path_.c_str(), kFlags | O_CREAT | O_NOFOLLOW, kFileMode);
  if (fd_ < 0 && errno == ENOENT) {
    if (base::Error err = host::MakeDirs(Split(path_).dir, 0755)) return err.Message();
    fd_ = ::open(path_.c_str(), kFlags | O_CREAT | O_NOFOLLOW, kFileMode);
  }
  if (fd_ < 0 && errno == ELOOP) {
    struct stat link;
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (link.st_uid != 0 && link.st_uid != ::geteuid()) {
        return "open " + path_ + ": a symbolic link of uid " + std::to_string(link.st_uid) +
               ", not followed";
      }
      fd_ = ::open(path_.c_str(), kFlags);
    } else {
      errno = ELOOP;
    }
  }
  if (fd_ < 0) return base::SysError("open", path_, errno).Message();
  // A log left from before with bits for others loses them; another user's
  // file, or one that is no regular file, is left as it is.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    ::fchmod(fd_, st.st_mode & 0700);
  }
  return "";
}

std::string RotatingFileSink::Rotate() {
  CloseLocked();
  auto now = Clock::now();
  // Two rotations within one millisecond get a serial number rather than
  // overwriting the earlier backup.
  for (int serial = 0;; ++serial) {
    if (serial > 1000) return "rename " + path_ + ": no free backup name";
    std::string backup = BackupName(path_, now, serial);
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
      break;
    }
    int err = errno;
    if (err == EEXIST) continue;
    if (err == EINVAL || err == ENOSYS) {
      // File systems without no-replace renames: check, then rename.
      struct stat st;
      if (::lstat(backup.c_str(), &st) == 0) continue;
      if (::rename(path_.c_str(), backup.c_str()) == 0) break;
      err = errno;
    }
    // Another invocation rotated the file first.
    if (err == ENOENT) break;
    return base::SysError("rename", path_ + " " + backup, err).Message();
  }
  std::string err = OpenFile();
  if (!err.empty()) return err;
  // Synchronous: the process ends right after its single entry, so a
  // background task could be cut off; a directory listing is cheap.
  RemoveSurplusBackups();
  return "";
}

void RotatingFileSink::RemoveSurplusBackups() {
  PathParts p = Split(path_);
  DIR* dir = ::opendir(p.dir.c_str());
  if (dir == nullptr) return;
  struct Backup {
    std::string stamp;
    long serial;
    std::string name;
  };
  std::vector<Backup> backups;
  std::string prefix = p.stem + "-";
  while (dirent* ent = ::readdir(dir)) {
    std::string_view name = ent->d_name;
    if (name.size() <= prefix.size() + p.ext.size() || !name.starts_with(prefix) ||
        !name.ends_with(p.ext)) {
      continue;
    }
    std::string_view mid = name.substr(prefix.size(), name.size() - prefix.size() - p.ext.size());
    Backup b{"", 0, std::string(name)};
    if (ParseBackupMiddle(mid, &b.stamp, &b.serial)) backups.push_back(std::move(b));
  }
  ::closedir(dir);
  if (static_cast<int>(backups.size()) <= max_backups_) return;
  // Newest first; the stamp's fixed layout sorts chronologically as text.
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.serial > b.serial;
  });
  for (size_t i = static_cast<size_t>(std::max(max_backups_, 0)); i < backups.size(); ++i) {
    // A backup that cannot be removed costs only disk space; the entry
    // itself was written, so there is nothing to report.
    ::unlink(JoinDir(p.dir, backups[i].name).c_str());
  }
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  try {
    if (threshold_ != nullptr &&
        FromSpdlog(msg.level) < threshold_->load(std::memory_order_relaxed)) {
      return;
    }
    std::string line = FormatFileLine(msg);
    std::string err;
    if (fd_ < 0) err = OpenFile();
    if (err.empty()) {
      // The file's current size, including what other invocations appended.
      struct stat st;
      std::uint64_t size = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      // A single line longer than the limit goes into a file of its own.
      if (size > 0 && size + line.size() > max_bytes_) err = Rotate();
    }
    if (err.empty()) {
      // One write() per line so that appends from other processes never
      // interleave inside a line.
      const ssize_t n =
          base::RetryOnInterrupt([&] { return ::write(fd_, line.data(), line.size()); });
      if (n < 0) {
        err = base::SysError("write", path_, errno).Message();
      } else if (static_cast<size_t>(n) != line.size()) {
        err = "write " + path_ + ": short write";
      }
    }
    if (!err.empty()) ReportWriteError(err_, msg.time, err);
  } catch (const std::exception& e) {
    ReportWriteError(err_, msg.time, e.what());
  } catch (...) {
    ReportWriteError(err_, msg.time, "unknown error");
  }
}

void RotatingFileSink::flush_() {
  // Every line is written through at once; there is no buffer to flush.
}

}  // namespace kvlog
