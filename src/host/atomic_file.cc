#include "host/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {
namespace {

std::string Reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

kv::Error SysError(std::string_view op, const std::string& path, int err) {
  return kv::Error::Plain(std::string(op) + " " + path + ": " + Reason(err));
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

kv::Error WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Built by appending: GCC 12 misreads "." + s + "..." as an overlapping copy.
std::string TempPrefix(const std::string& path) {
  std::string prefix(".");
  prefix.append(BaseOf(path)).append(".tmp-");
  return prefix;
}

}  // namespace

kv::Error AtomicWriteFile(const std::string& path, std::string_view data, mode_t mode) {
  const std::string dir = DirOf(path);

  std::string tmpl = dir + "/" + TempPrefix(path) + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  const std::string tmp(name.data());

  auto fail = [&](kv::Error err) {
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    return err;
  };
  if (fchmod(fd, mode) != 0) return fail(SysError("chmod", path, errno));
  if (auto err = WriteAll(fd, data, path)) return fail(err);
  if (fsync(fd) != 0) return fail(SysError("sync", path, errno));
  int rc = close(fd);
  fd = -1;
  if (rc != 0) return fail(SysError("close", path, errno));
  if (rename(tmp.c_str(), path.c_str()) != 0) return fail(SysError("rename", path, errno));

  // The rename itself lasts only once the directory entry is on the device;
  // the new contents are complete either way, so a failure here is not one.
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return {};
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string dir = DirOf(path);
  const std::string prefix = TempPrefix(path);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    // mkostemp's six characters follow the prefix.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) stale.emplace_back(name);
  }
  closedir(d);
  for (const std::string& name : stale) {
    std::string path = dir;
    path += '/';
    path += name;
    unlink(path.c_str());
  }
}

kv::Error MakeDirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SysError("mkdir", dir, ENOTDIR);
  }
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    std::string prefix = dir.substr(0, pos);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
      return SysError("mkdir", prefix, errno);
    if (stat(prefix.c_str(), &st) != 0) return SysError("mkdir", prefix, errno);
    if (!S_ISDIR(st.st_mode)) return SysError("mkdir", prefix, ENOTDIR);
  }
  return {};
}

}  // namespace host
