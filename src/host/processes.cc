/*
 * Finds processes by the base name of their executable, walking the numeric entries of /proc.
 * FindProcesses matches an entry with RunsExecutable first and only then reads its effective user
 * ID, through EffectiveUid and EffectiveUidInStatus. The reads are relative to the descriptor of
 * the open /proc stream, so that stream must outlive the walk. A process may end between two
 * steps; it is then skipped.
 */
#include "host/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fd.h"

namespace host {
namespace {

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads a small file below /proc/PID into buf; its length, or -1.
ssize_t ReadProcFile(int proc_dir, const char* relative, char* buf, size_t size) {
  base::UniqueFd fd(openat(proc_dir, relative, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return -1;
  size_t total = 0;
  // One read may return less than asked, so it repeats until end of file. A longer file is cut at
  // size without an error.
  while (total < size) {
    const ssize_t n = read(fd.Get(), buf + total, size - total);
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(total);
}

// Whether the process runs an executable of that base name. The link of
// another user's process is readable by root only; then its name, as the
// kernel keeps it, answers. A kernel thread or an ended process has none.
bool RunsExecutable(int proc_dir, const char* pid, std::string_view name) {
  char link[32];
  std::snprintf(link, sizeof link, "%s/exe", pid);
  char buf[4096];
  const ssize_t n = readlinkat(proc_dir, link, buf, sizeof buf);
  // readlinkat adds no terminator and cuts silently, so a result that fills the buffer may be
  // incomplete and is not compared.
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    std::string_view path(buf, static_cast<size_t>(n));
    // The kernel appends this once the executable's file is removed, so a daemon replaced on disk
    // while running still matches.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    return BaseName(path) == name;
  }
  if (n >= 0 || errno == ENOENT) return false;
  std::snprintf(link, sizeof link, "%s/comm", pid);
  const ssize_t len = ReadProcFile(proc_dir, link, buf, sizeof buf);
  if (len <= 0) return false;
  std::string_view comm(buf, static_cast<size_t>(len));
  if (comm.ends_with('\n')) comm.remove_suffix(1);
  return comm == name;
}

std::optional<uint32_t> EffectiveUid(int proc_dir, const char* pid) {
  char path[32];
  std::snprintf(path, sizeof path, "%s/status", pid);
  char buf[8192];
  const ssize_t n = ReadProcFile(proc_dir, path, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  return EffectiveUidInStatus(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace

std::optional<uint32_t> EffectiveUidInStatus(std::string_view status) {
  // "Uid:\t<real>\t<effective>\t<saved>\t<filesystem>"
  constexpr std::string_view kKey = "Uid:";
  // The key counts only at the start of a line.
  size_t at = status.starts_with(kKey) ? 0 : status.find("\nUid:");
  if (at == std::string_view::npos) return std::nullopt;
  // Skips the newline that the search matched, too: in "Name:\tx\nUid:\t0" at is 7 and the values
  // start at 12.
  std::string_view line = status.substr(at + (at == 0 ? 0 : 1) + kKey.size());
  line = line.substr(0, line.find('\n'));
  uint32_t ids[2];
  for (uint32_t& id : ids) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // A number must end at a blank or at the line's end, so "12x" is refused.
    if (ec != std::errc() || (end != line.data() + line.size() && *end != '\t' && *end != ' ')) {
      return std::nullopt;
    }
    line.remove_prefix(static_cast<size_t>(end - line.data()));
  }
  // "Uid:\t1000\t0\t0\t0" gives 0, the effective ID, not the real 1000.
  return ids[1];
}

NamedProcesses FindProcesses(std::string_view name) {
  NamedProcesses found;
  base::UniqueDir proc(opendir("/proc"));
  if (!proc) {
    found.listed = false;
    return found;
  }
  const int proc_dir = dirfd(proc.Get());
  // The kernel lists processes in PID order.
  while (dirent* e = readdir(proc.Get())) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (!RunsExecutable(proc_dir, e->d_name, name)) continue;
    const std::optional<uint32_t> uid = EffectiveUid(proc_dir, e->d_name);
    if (!uid) continue;  // ended meanwhile
    const ProcessOwner owner{static_cast<pid_t>(std::atol(e->d_name)), *uid};
    // A match of root's settles the search; other may already hold an earlier match.
    if (*uid == 0) {
      found.root = owner;
      break;
    }
    if (!found.other) found.other = owner;
  }
  return found;
}

}  // namespace host
