// The drop-ins' directories on Linux: every entry opened relative to the
// systemd directory's descriptor, none through a symbolic link.
#include "subcmd/update/dropin_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/dir_listing.h"
#include "base/io.h"
#include "base/sys_error.h"
#include "host/atomic_file.h"
#include "host/temp_files.h"
#include "subcmd/update/mount_dropin.h"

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

}  // namespace

const std::string_view kDropInNameSeparators = "/";

std::optional<DropInRoot> OpenDropInRoot(const std::string& systemd_dir) {
  DropInRoot root{systemd_dir,
                  base::UniqueFd(open(systemd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  if (!root.fd.Valid()) return std::nullopt;
  return root;
}

base::Error MakeDropInRoot(const std::string& systemd_dir, DropInRoot* root) {
  root->path = systemd_dir;
  if (base::Error err = host::MakeDirs(systemd_dir, 0755)) return err;
  root->fd.Reset(open(systemd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root->fd.Valid()) return base::SysError("open", systemd_dir, errno);
  return {};
}

std::vector<std::string> EntryNames(const DropInRoot& root) {
  std::vector<std::string> names;
  base::UniqueDir d = base::ListingOf(root.fd.Get());
  if (!d) return names;
  while (dirent* e = readdir(d.Get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

bool RemoveOurDropIn(const DropInRoot& root, const std::string& name) {
  // A symbolic link in place of the directory leads elsewhere: left alone.
  base::UniqueFd dir_fd = OpenDropInDir(root.fd.Get(), name);
  if (!dir_fd.Valid()) return false;
  auto content = ReadSmallFile(dir_fd.Get(), kDropInFile);
  if (!content || *content != kDropInContent) return false;
  if (unlinkat(dir_fd.Get(), std::string(kDropInFile).c_str(), 0) != 0) return false;
  // What a killed run left while writing the drop-in would keep the
  // directory; it still stays when it holds other drop-ins.
  host::RemoveStaleTemporariesAt(dir_fd.Get(), kDropInFile);
  unlinkat(root.fd.Get(), name.c_str(), AT_REMOVEDIR);
  return true;
}

base::Error WriteDropInFile(const DropInRoot& root, const std::string& name, const std::string& dir,
                            const std::string& file) {
  if (mkdirat(root.fd.Get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
    return base::SysError("mkdir", dir, errno);
  }
  struct stat st;
  if (fstatat(root.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::SysError("stat", dir, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return base::Error::Plain(dir + " is " + std::string(KindOf(st.st_mode)) + ", not a directory");
  }
  base::UniqueFd dir_fd = OpenDropInDir(root.fd.Get(), name);
  if (!dir_fd.Valid()) return base::SysError("open", dir, errno);
  // Atomic, so systemd never reads a half-written drop-in.
  auto writer = host::AtomicFileWriter::OpenAt(dir_fd.Get(), std::string(kDropInFile), file, 0644);
  if (!writer.Ok()) return writer.Err();
  writer->Write(kDropInContent);
  return writer->Commit();
}

}  // namespace subcmd::update
