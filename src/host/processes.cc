#include "host/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/fd.h"

namespace host {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's base name; the process name when the link is not readable
// (another user's process). Nothing for a process without an executable: a
// kernel thread or a process that has ended.
std::optional<std::string> ExecutableName(const std::string& pid) {
  char buf[4096];
  std::string dir = "/proc/" + pid;
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<size_t>(n));
    constexpr const char kDeleted[] = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - (sizeof kDeleted - 1));
    return BaseName(path);
  }
  if (errno == ENOENT) return std::nullopt;
  int fd = open((dir + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  std::string name(buf, static_cast<size_t>(n));
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

bool MaybeRunning(const std::string& name) {
  std::vector<std::string> pids;
  {
    kv::UniqueDir proc(opendir("/proc"));
    if (!proc) return true;
    while (dirent* e = readdir(proc.Get())) {
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') pids.emplace_back(e->d_name);
    }
  }
  // Newest first: a daemon started after the system's own processes is found
  // after a few checks instead of after all of them.
  std::sort(pids.begin(), pids.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  });
  return std::any_of(pids.begin(), pids.end(),
                     [&](const std::string& pid) { return ExecutableName(pid) == name; });
}

}  // namespace host
