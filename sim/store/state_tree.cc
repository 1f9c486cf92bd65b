#include "sim/store/state_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/io.h"
#include "base/sys_error.h"
#include "host/atomic_file.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// why: what the entry is or does ("is a symbolic link, not a directory").
base::Error Refuse(const std::string& path, const std::string& why) {
  return base::Error::Plain("refusing " + path + ": it " + why);
}

std::string NotA(mode_t mode, const char* wanted) {
  std::string_view kind = host::NonRegularKind(mode);
  return "is " + std::string(kind.empty() ? "a regular file" : kind) + ", not " + wanted;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why st is no entry this user can trust: owned by someone other than this
// user or root, or (a directory) writable by others unless it is a
// root-owned sticky one. Empty when it is fine.
std::string Distrust(const struct stat& st) {
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0) {
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to this user (uid " +
           std::to_string(me) + ") or root";
  }
  const bool shared_sticky = (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
  if (S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !shared_sticky) {
    return "is writable by other users (mode " + Octal(st.st_mode) + ")";
  }
  return "";
}

// The names of rel, which must be plain ones.
base::Result<std::vector<std::string>> Names(std::string_view rel) {
  std::vector<std::string> names;
  for (const auto& part : fs::path(rel)) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == ".." || name == "/") {
      return base::Error::Plain("invalid path \"" + std::string(rel) + "\" in the state directory");
    }
    names.push_back(name);
  }
  return names;
}

// Opens the directory name of parent_fd without following a link, creating
// it when asked, and checks it.
base::Result<base::UniqueFd> OpenLevel(int parent_fd, const std::string& name,
                                       const std::string& shown, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  base::UniqueFd fd(
      base::RetryOnInterrupt([&] { return ::openat(parent_fd, name.c_str(), kFlags); }));
  if (!fd.Valid() && errno == ENOENT && create) {
    if (::mkdirat(parent_fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
      return base::SysError("mkdir", shown, errno);
    }
    fd.Reset(base::RetryOnInterrupt([&] { return ::openat(parent_fd, name.c_str(), kFlags); }));
  }
  if (!fd.Valid()) {
    const int err = errno;
    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      return Refuse(shown, NotA(st.st_mode, "a directory"));
    }
    return base::SysError("open", shown, err);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return base::SysError("stat", shown, errno);
  if (std::string why = Distrust(st); !why.empty()) return Refuse(shown, why);
  return fd;
}

// why: what level, on the way to dir or dir itself, is or does.
base::Error RefuseStateDir(const std::string& dir, const fs::path& level, const std::string& why) {
  std::string text = "refusing the state directory ";
  text.append(dir).append(": ").append(level.string()).append(" ").append(why);
  return base::Error::Plain(text);
}

// Checks the way to dir as given, up to the first level that does not exist
// yet: no level another user could have changed, and no link another user
// made (it could point anywhere).
base::Error CheckWay(const std::string& dir) {
  std::error_code ec;
  fs::path level;
  for (const auto& part : fs::absolute(dir, ec).lexically_normal()) {
    if (part.empty()) continue;  // a trailing slash
    level /= part;
    struct stat st {};
    if (::lstat(level.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};
      return base::SysError("stat", level.string(), errno);
    }
    std::string why;
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0) {
      why = "is a symbolic link of uid " + std::to_string(st.st_uid);
    } else if (S_ISDIR(st.st_mode)) {
      why = Distrust(st);
    }
    if (!why.empty()) return RefuseStateDir(dir, level, why);
  }
  return {};
}

}  // namespace

base::Result<std::string> CheckStateDir(const std::string& dir) {
  // Before anything is made on the way, and again once all of it is there.
  if (auto e = CheckWay(dir)) return e;
  if (auto e = host::MakeDirs(dir, 0700)) return e;
  if (auto e = CheckWay(dir)) return e;
  // And where it leads.
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return base::SysError("open", dir, ec.value());
  fs::path level;
  for (const auto& part : real) {
    level /= part;
    struct stat st {};
    if (::stat(level.c_str(), &st) != 0) return base::SysError("stat", level.string(), errno);
    std::string why = Distrust(st);
    if (why.empty() && !S_ISDIR(st.st_mode)) why = NotA(st.st_mode, "a directory");
    if (!why.empty()) return RefuseStateDir(dir, level, why);
  }
  return real.string();
}

base::Result<std::optional<std::string>> ReadTreeFile(const std::string& root,
                                                      std::string_view rel) {
  const fs::path path(rel);
  auto dir = TreeDir::Open(root, path.parent_path().string(), false);
  if (!dir.Ok()) {
    // A level that is not there holds no file; anything else is refused.
    struct stat st {};
    if (::lstat((fs::path(root) / path.parent_path()).c_str(), &st) != 0 && errno == ENOENT) {
      return std::optional<std::string>();
    }
    return dir.Err();
  }
  return dir->ReadFile(path.filename().string());
}

base::Result<TreeDir> TreeDir::Open(const std::string& root, std::string_view rel, bool create) {
  auto names = Names(rel);
  if (!names.Ok()) return names.Err();
  if (create) {
    if (auto e = host::MakeDirs(root, 0700)) return e;
  }
  base::UniqueFd fd(base::RetryOnInterrupt(
      [&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.Valid()) return base::SysError("open", root, errno);
  std::string shown = root;
  for (const std::string& name : *names) {
    shown += "/" + name;
    auto next = OpenLevel(fd.Get(), name, shown, create);
    if (!next.Ok()) return next.Err();
    fd = std::move(*next);
  }
  return TreeDir(std::move(fd), shown);
}

base::Result<TreeDir> TreeDir::Holding(const std::string& path, std::string* name) {
  const fs::path file = fs::path(path).lexically_normal();
  *name = file.filename().string();
  fs::path dir = file.parent_path();
  if (name->empty() || *name == "..") return base::Error::Plain("invalid file name " + path);
  if (dir.empty()) dir = ".";
  if (!dir.has_filename() || dir.filename() == "." || dir.filename() == "..") {
    return Open(dir.string(), "", false);
  }
  // The last level is opened from the one above, without following a link.
  const fs::path above = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  auto top = Open(above.string(), "", false);
  if (!top.Ok()) return top.Err();
  auto level = OpenLevel(top->Fd(), dir.filename().string(), dir.string(), false);
  if (!level.Ok()) return level.Err();
  return TreeDir(std::move(*level), dir.string());
}

std::string TreeDir::PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

base::Result<base::UniqueFd> TreeDir::OpenFile(const std::string& name, int access, bool create,
                                               mode_t mode) const {
  const std::string shown = PathOf(name);
  // O_NONBLOCK: a FIFO planted here must not hang the open; it is refused below.
  const int flags = access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  base::UniqueFd fd;
  bool made = false;
  if (create) {
    fd.Reset(base::RetryOnInterrupt(
        [&] { return ::openat(fd_.Get(), name.c_str(), flags | O_CREAT | O_EXCL, mode); }));
    made = fd.Valid();
  }
  if (!fd.Valid() && (!create || errno == EEXIST)) {
    fd.Reset(base::RetryOnInterrupt([&] { return ::openat(fd_.Get(), name.c_str(), flags); }));
  }
  if (!fd.Valid()) {
    const int err = errno;
    struct stat st {};
    if (::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
      return Refuse(shown, NotA(st.st_mode, "a regular file"));
    }
    return base::SysError("open", shown, err);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return base::SysError("stat", shown, errno);
  if (!S_ISREG(st.st_mode)) {
    return Refuse(shown, NotA(st.st_mode, "a regular file"));
  }
  if (std::string why = Distrust(st); !why.empty()) return Refuse(shown, why);
  const bool writes = (access & O_ACCMODE) != O_RDONLY;
  if (writes && !made && st.st_nlink != 1) {
    return Refuse(shown, "has " + std::to_string(st.st_nlink) + " hard links");
  }
  // Back to blocking reads and writes for a regular file.
  if (::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return base::SysError("open", shown, errno);
  }
  return fd;
}

base::Result<std::optional<std::string>> TreeDir::ReadFile(const std::string& name) const {
  auto fd = OpenFile(name, O_RDONLY, false);
  if (!fd.Ok()) {
    if (!Has(name)) return std::optional<std::string>();
    return fd.Err();
  }
  std::string bytes;
  if (int err = base::ReadToEnd(fd->Get(), &bytes))
    return base::SysError("read", PathOf(name), err);
  return std::optional<std::string>(std::move(bytes));
}

base::Error TreeDir::WriteFile(const std::string& name, std::string_view data, mode_t mode) const {
  auto writer = host::AtomicFileWriter::OpenAt(fd_.Get(), name, PathOf(name), mode);
  if (!writer.Ok()) return writer.Err();
  writer->Write(data);
  return writer->Commit();
}

bool TreeDir::Has(const std::string& name) const {
  struct stat st {};
  return ::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace sim
