#include "host/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "base/dir_listing.h"
#include "base/sys_error.h"

namespace host {
namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kSuffixLength = 6;
constexpr char kSuffixChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Attempts at a temporary name nobody has taken.
constexpr int kTempAttempts = 100;

bool IsSuffixChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Built by appending: GCC 12 misreads "." + s + "..." as an overlapping copy.
std::string TempPrefix(std::string_view target) {
  std::string prefix(".");
  prefix.append(target).append(kTempInfix);
  return prefix;
}

std::string RandomSuffix() {
  unsigned char bytes[kSuffixLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Unpredictable is not needed, only unlikely to collide: O_EXCL decides.
    unsigned long mix = static_cast<unsigned long>(std::time(nullptr)) ^
                        (static_cast<unsigned long>(getpid()) << 16) ^
                        static_cast<unsigned long>(std::clock());
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      b = static_cast<unsigned char>(mix >> 33);
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kSuffixChars[b % (sizeof kSuffixChars - 1)];
  return out;
}

// --- removal on a signal ---------------------------------------------------

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSlots = 8;

// Filled before `used` is set, read by the handler only after it saw `used`.
struct Slot {
  std::atomic<bool> used{false};
  int dir_fd = -1;
  char name[NAME_MAX + 1] = {};
};
Slot g_slots[kSlots];
struct sigaction g_previous[std::size(kSignals)];
bool g_installed = false;

void OnSignal(int sig) {
  // Only async-signal-safe calls here.
  const int saved_errno = errno;
  for (Slot& slot : g_slots) {
    if (slot.used.load(std::memory_order_acquire)) unlinkat(slot.dir_fd, slot.name, 0);
  }
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  }
  errno = saved_errno;
  raise(sig);  // delivered with the previous disposition once this returns
}

void InstallOnce() {
  if (g_installed) return;
  g_installed = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // nohup and the like ignore SIGHUP on purpose: it stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &action, &g_previous[i]);
  }
}

bool OldEnough(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec >= kStaleTemporaryAge.count();
}

}  // namespace

bool IsTemporaryName(std::string_view entry, std::string_view target) {
  const std::string prefix = TempPrefix(target);
  if (entry.size() != prefix.size() + kSuffixLength || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size())) {
    if (!IsSuffixChar(c)) return false;
  }
  return true;
}

base::Result<Temporary> CreateTemporaryAt(int dir_fd, std::string_view target, int open_flags,
                                          const std::string& shown) {
  const std::string prefix = TempPrefix(target);
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix + RandomSuffix();
    // O_EXCL and O_NOFOLLOW: a name planted in the directory is never
    // opened, whatever it is.
    base::UniqueFd fd(
        openat(dir_fd, name.c_str(), open_flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Valid()) {
      // Tells the stale sweep of other runs that this file is in use. Where
      // the file system has no locks, the age rule alone protects it.
      flock(fd.Get(), LOCK_EX | LOCK_NB);
      return Temporary{std::move(fd), std::move(name)};
    }
    if (errno != EEXIST || attempt + 1 >= kTempAttempts)
      return base::SysError("open", shown, errno);
  }
}

RemoveOnSignal::RemoveOnSignal(int dir_fd, const std::string& name) {
  if (name.size() > NAME_MAX) return;
  for (size_t i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    slot.dir_fd = dir_fd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    InstallOnce();
    slot.used.store(true, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

RemoveOnSignal::RemoveOnSignal(RemoveOnSignal&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void RemoveOnSignal::Release() {
  if (slot_ < 0) return;
  g_slots[slot_].used.store(false, std::memory_order_release);
  slot_ = -1;
}

void RemoveStaleTemporariesAt(int dir_fd, std::string_view target) {
  std::vector<std::string> candidates;
  {
    base::UniqueDir dir = base::ListingOf(dir_fd);
    if (!dir) return;
    // The stream shares the position of dir_fd's open file: start at the top.
    rewinddir(dir.Get());
    while (const dirent* entry = readdir(dir.Get())) {
      if (IsTemporaryName(entry->d_name, target)) candidates.emplace_back(entry->d_name);
    }
  }
  const uid_t me = geteuid();
  for (const std::string& name : candidates) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me || !OldEnough(st)) continue;
    base::UniqueFd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!fd.Valid() || fstat(fd.Get(), &opened) != 0 || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev) {
      continue;
    }
    // A live writer holds its temporary file locked; the lock is kept while
    // the name is removed.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    unlinkat(dir_fd, name.c_str(), 0);
  }
}

}  // namespace host
