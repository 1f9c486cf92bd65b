#include "subcmd/update/mount_dropin.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/fd.h"
#include "base/io.h"
#include "base/sys_error.h"
#include "host/atomic_file.h"
#include "host/temp_files.h"
#include "subcmd/update/unit_escape.h"

namespace subcmd::update {
namespace {

// The drop-in directory name, opened without following a symbolic link;
// nothing when it is no directory of systemd_dir's own.
base::UniqueFd OpenDropInDir(int systemd_fd, const std::string& name) {
  return base::UniqueFd(
      openat(systemd_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The file if it is a regular file holding at most one byte more than the
// drop-in (enough to tell it is something else).
std::optional<std::string> ReadSmallFile(int dir_fd, std::string_view name) {
  base::UniqueFd fd(
      openat(dir_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string data(kDropInContent.size() + 1, '\0');
  size_t got = 0;
  if (base::ReadFull(fd.Get(), data.data(), data.size(), &got) != 0) return std::nullopt;
  data.resize(got);
  return data;
}

std::string_view KindOf(mode_t mode) {
  return S_ISREG(mode) ? std::string_view("a regular file") : host::NonRegularKind(mode);
}

// One drop-in, written inside systemd_fd only.
base::Error WriteDropIn(int systemd_fd, const std::string& systemd_dir, const std::string& mp) {
  auto name = DropInDirName(mp);
  if (!name) return base::Error::Plain("no systemd unit can be named after " + mp);
  const std::string dir = fmt::format("{}/{}", systemd_dir, *name);
  // The escaping turns every "/" into "-" and a leading dot into \x2e, so
  // this holds; checked all the same, since a name that broke it would lead
  // out of the directory.
  if (name->find('/') != std::string::npos || *name == "." || *name == "..") {
    return base::Error::Plain(dir + " lies outside " + systemd_dir);
  }
  if (mkdirat(systemd_fd, name->c_str(), 0755) != 0 && errno != EEXIST) {
    return base::SysError("mkdir", dir, errno);
  }
  struct stat st;
  if (fstatat(systemd_fd, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::SysError("stat", dir, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return base::Error::Plain(dir + " is " + std::string(KindOf(st.st_mode)) + ", not a directory");
  }
  base::UniqueFd dir_fd = OpenDropInDir(systemd_fd, *name);
  if (!dir_fd.Valid()) return base::SysError("open", dir, errno);
  const std::string file = fmt::format("{}/{}", dir, kDropInFile);
  // Atomic, so systemd never reads a half-written drop-in.
  auto writer = host::AtomicFileWriter::OpenAt(dir_fd.Get(), std::string(kDropInFile), file, 0644);
  if (!writer.Ok()) return writer.Err();
  writer->Write(kDropInContent);
  return writer->Commit();
}

}  // namespace

std::vector<std::string> RemoveStaleDropIns(const std::string& systemd_dir,
                                            const std::vector<std::string>& mount_points) {
  // Compared by directory, not by mount point: two spellings of one path
  // share a unit, and a name from before the escaping may map back to a
  // mount point that is depended on under its proper name.
  std::set<std::string> wanted;
  for (const auto& mp : mount_points) {
    if (auto name = DropInDirName(mp)) wanted.insert(*name);
  }
  base::UniqueFd systemd_fd(open(systemd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!systemd_fd.Valid()) return {};
  std::vector<std::string> dirs;
  {
    base::UniqueDir d(fdopendir(dup(systemd_fd.Get())));
    if (!d) return {};
    while (dirent* e = readdir(d.Get())) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name.ends_with(kDropInDirSuffix)) dirs.push_back(name);
    }
  }
  std::sort(dirs.begin(), dirs.end());

  std::vector<std::string> removed;
  for (const auto& name : dirs) {
    if (wanted.count(name)) continue;
    // A symbolic link in place of the directory leads elsewhere: left alone.
    base::UniqueFd dir_fd = OpenDropInDir(systemd_fd.Get(), name);
    if (!dir_fd.Valid()) continue;
    auto content = ReadSmallFile(dir_fd.Get(), kDropInFile);
    if (!content || *content != kDropInContent) continue;
    if (unlinkat(dir_fd.Get(), std::string(kDropInFile).c_str(), 0) != 0) continue;
    removed.push_back(MountPointOfDropInDir(name));
    // What a killed run left while writing the drop-in would keep the
    // directory; it still stays when it holds other drop-ins.
    host::RemoveStaleTemporariesAt(dir_fd.Get(), kDropInFile);
    unlinkat(systemd_fd.Get(), name.c_str(), AT_REMOVEDIR);
  }
  return removed;
}

std::vector<base::Error> WriteDropIns(const std::string& systemd_dir,
                                      const std::vector<std::string>& mount_points) {
  if (mount_points.empty()) return {};
  base::Error dir_err = host::MakeDirs(systemd_dir, 0755);
  base::UniqueFd systemd_fd;
  if (!dir_err) {
    systemd_fd.Reset(open(systemd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!systemd_fd.Valid()) dir_err = base::SysError("open", systemd_dir, errno);
  }
  std::vector<base::Error> results;
  results.reserve(mount_points.size());
  for (const auto& mp : mount_points) {
    results.push_back(dir_err ? dir_err : WriteDropIn(systemd_fd.Get(), systemd_dir, mp));
  }
  return results;
}

}  // namespace subcmd::update
