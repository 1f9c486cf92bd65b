// Whether root may use a directory tree another user could have prepared.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/sys_error.h"
#include "host/paths.h"

namespace host {
namespace {

std::string WritableBy(mode_t mode) {
  const bool group = (mode & S_IWGRP) != 0;
  const bool others = (mode & S_IWOTH) != 0;
  if (group && others) return "group and others";
  return group ? "group" : "others";
}

}  // namespace

base::Error CheckTrustedTree(const std::string& dir, std::string* canonical) {
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return base::SysError("open", dir, errno);
  const std::string path = resolved;
  // Every directory from / down to the tree itself; only those above the
  // tree may be sticky and writable by others (as /tmp is): no one else can
  // then rename or remove root's entry in it.
  std::vector<std::string> dirs{"/"};
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    if (slash == std::string::npos) {
      if (path != "/") dirs.push_back(path);
      break;
    }
    dirs.push_back(path.substr(0, slash));
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string& dir_path = dirs[i];
    struct stat st;
    if (lstat(dir_path.c_str(), &st) != 0) return base::SysError("stat", dir_path, errno);
    if (!S_ISDIR(st.st_mode)) return base::Error::Plain(dir_path + " is not a directory");
    if (st.st_uid != 0) {
      return base::Error::Plain(dir_path + " is owned by uid " + std::to_string(st.st_uid) +
                                ", not by root");
    }
    const bool sticky_above = i + 1 < dirs.size() && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky_above) {
      return base::Error::Plain(dir_path + " is writable by " + WritableBy(st.st_mode));
    }
  }
  *canonical = path;
  return {};
}

}  // namespace host
