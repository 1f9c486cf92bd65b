#include "host/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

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

std::optional<std::vector<std::string>> RunningExecutables() {
  DIR* proc = opendir("/proc");
  if (!proc) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (auto name = ExecutableName(e->d_name)) names.push_back(std::move(*name));
  }
  closedir(proc);
  return names;
}

bool MaybeRunning(const std::string& name) {
  auto names = RunningExecutables();
  if (!names) return true;
  for (const auto& n : *names)
    if (n == name) return true;
  return false;
}

}  // namespace host
