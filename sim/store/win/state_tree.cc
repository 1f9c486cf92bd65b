// The state tree on Windows: paths below the state directory, walked with
// std::filesystem without following links (a reparse point in the tree is
// refused like a link on POSIX). Who may change the directory is its ACL's
// business there, so the POSIX owner and mode checks have no counterpart.
#include "sim/store/state_tree.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/sys_error.h"
#include "host/atomic_file.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// A failed lookup comes back as a type, not as an exception. Callers test for not_found by name,
// so a status that cannot be determined counts as the wrong kind of entry, not as a missing one.
fs::file_type TypeOf(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(fs::u8path(path), ec).type();
}

base::Result<std::optional<std::string>> ReadWhole(const std::string& path) {
  const fs::file_type type = TypeOf(path);
  // A missing file gives an empty optional, an empty file an empty string; LoadState treats the
  // two differently.
  if (type == fs::file_type::not_found) return std::optional<std::string>();
  if (type != fs::file_type::regular) {
    return base::Error::Plain(path + " is not a regular file");
  }
  // Text mode would translate line ends and change the bytes that the checksums cover.
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return base::SysError("open", path, errno);
  std::ostringstream text;
  // An empty file sets the fail bit on text, which does no harm: str() is then empty, as wanted.
  text << in.rdbuf();
  return std::optional<std::string>(text.str());
}

std::string Join(const std::string& dir, std::string_view rel) {
  // Without this, opening the root itself would yield a path with a trailing slash.
  if (rel.empty()) return dir;
  return dir + "/" + std::string(rel);
}

}  // namespace

base::Result<std::string> CheckStateDir(const std::string& dir) {
  std::error_code ec;
  // The error code is dropped because the type test that follows decides, whether the directory
  // was made now or existed before.
  fs::create_directories(fs::u8path(dir), ec);
  if (TypeOf(dir) != fs::file_type::directory) return base::SysError("open", dir, ENOTDIR);
  return dir;
}

base::Result<std::optional<std::string>> ReadTreeFile(const std::string& root,
                                                      std::string_view rel) {
  // A directory missing on the way also shows as not_found, so it gives nothing rather than an
  // error.
  return ReadWhole(Join(root, rel));
}

base::Result<TreeDir> TreeDir::Open(const std::string& root, std::string_view rel, bool create) {
  const std::string path = Join(root, rel);
  if (create) {
    std::error_code ec;
    fs::create_directories(fs::u8path(path), ec);
  }
  const fs::file_type type = TypeOf(path);
  if (type == fs::file_type::not_found) return base::SysError("open", path, ENOENT);
  if (type != fs::file_type::directory) return base::SysError("open", path, ENOTDIR);
  // The descriptor stays empty here: the methods below work from path_, and Fd() has nothing
  // usable to return.
  return TreeDir(base::UniqueFd(), path);
}

base::Result<TreeDir> TreeDir::Holding(const std::string& path, std::string* name) {
  const fs::path p = fs::u8path(path);
  // Taken as UTF-8 and copied byte by byte, because string() would convert to the narrow system
  // encoding while TypeOf expects UTF-8.
  const std::u8string file = p.filename().u8string();
  *name = std::string(file.begin(), file.end());
  const std::u8string parent = p.parent_path().u8string();
  const std::string dir(parent.begin(), parent.end());
  if (TypeOf(dir) != fs::file_type::directory) return base::SysError("open", dir, ENOTDIR);
  return TreeDir(base::UniqueFd(), dir);
}

std::string TreeDir::PathOf(std::string_view name) const { return Join(path_, name); }

base::Result<std::optional<std::string>> TreeDir::ReadFile(const std::string& name) const {
  return ReadWhole(PathOf(name));
}

base::Result<base::UniqueFd> TreeDir::OpenFile(const std::string& name, int access, bool create,
                                               mode_t mode) const {
  const std::string path = PathOf(name);
  const fs::file_type type = TypeOf(path);
  if (type != fs::file_type::not_found && type != fs::file_type::regular) {
    return base::Error::Plain(path + " is not a regular file");
  }
  int flags = access | O_BINARY | O_NOINHERIT;
  // Should the file appear after the type test, O_EXCL makes the open fail instead of taking that
  // file over.
  if (create && type == fs::file_type::not_found) flags |= O_CREAT | O_EXCL;
  base::UniqueFd fd(::open(path.c_str(), flags, mode));
  if (!fd.Valid()) return base::SysError("open", path, errno);
  return fd;
}

base::Error TreeDir::WriteFile(const std::string& name, std::string_view data, mode_t mode) const {
  return host::AtomicWriteFile(PathOf(name), data, mode);
}

// A link counts as present, and so does an entry whose status cannot be read.
bool TreeDir::Has(const std::string& name) const {
  return TypeOf(PathOf(name)) != fs::file_type::not_found;
}

}  // namespace sim
