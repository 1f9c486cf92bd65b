#include "host/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace host {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's base name; the process name when the link is not readable
// (another user's process).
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
  DIR* proc = opendir("/proc");
  if (!proc) return true;
  bool found = false;
  while (!found) {
    dirent* e = readdir(proc);
    if (!e) break;
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    found = ExecutableName(e->d_name) == name;  // stops at the first match
  }
  closedir(proc);
  return found;
}

}  // namespace host
