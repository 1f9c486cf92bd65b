/*
 * Maps absolute host paths to where they lie under an optional root directory taken from the
 * environment. Resolve gets that directory from HostRoot, which shares one cached verdict with
 * CheckHostRoot. Resolve does not look at the verdict's error, so a process running as root has to
 * call CheckHostRoot first.
 */
#include "host/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "base/sys_error.h"

namespace host {
namespace {

// KAVRO_HOST_ROOT as given, trailing slashes dropped; "/" is the real host.
std::string RawHostRoot() {
  const char* root = std::getenv(kHostRootEnv);
  if (root == nullptr) return "";
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  // An empty root keeps "/etc/fstab" from becoming "//etc/fstab".
  return r == "/" ? "" : r;
}

// The verdict on one host root, kept while the variable keeps its value.
struct Verdict {
  std::string raw;
  std::string root;  // what paths resolve under
  base::Error error;
};

Verdict Judge(const std::string& raw) {
  Verdict v{raw, raw, {}};
  if (raw.empty() || geteuid() != 0) return v;
  std::string canonical;
  v.error = CheckTrustedTree(raw, &canonical);
  if (v.error) {
    v.error = base::GeneralError(std::string(kHostRootEnv) + " " + raw +
                                 " is not safe for root: " + v.error.Message());
  } else {
    // Paths then resolve under the tree that was checked, even if a symbolic link in raw changes
    // later.
    v.root = canonical == "/" ? "" : canonical;
  }
  return v;
}

const Verdict& CurrentVerdict() {
  static std::mutex mutex;
  static Verdict verdict{"", "", {}};
  std::lock_guard<std::mutex> lock(mutex);
  const std::string raw = RawHostRoot();
  // An unset variable matches the initial verdict, so nothing is judged.
  if (raw != verdict.raw) verdict = Judge(raw);
  return verdict;
}

}  // namespace

std::string HostRoot() { return CurrentVerdict().root; }

base::Error CheckHostRoot() { return CurrentVerdict().error; }

std::string Resolve(std::string_view absolute_path) {
  if (absolute_path == "/proc" || absolute_path.starts_with("/proc/")) {
    return std::string(absolute_path);
  }
  std::string root = HostRoot();
  return root.empty() ? HostPath(absolute_path) : root + std::string(absolute_path);
}

}  // namespace host
