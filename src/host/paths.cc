#include "host/paths.h"

#include <cstdlib>

namespace host {

std::string HostRoot() {
  const char* root = std::getenv(kHostRootEnv);
  if (root == nullptr) return "";
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r == "/" ? "" : r;
}

std::string Resolve(std::string_view absolute_path) {
  if (absolute_path == "/proc" || absolute_path.starts_with("/proc/")) {
    return std::string(absolute_path);
  }
  std::string root = HostRoot();
  return root.empty() ? HostPath(absolute_path) : root + std::string(absolute_path);
}

}  // namespace host
