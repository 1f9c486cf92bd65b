// The state directory as a tree that no one else can redirect. The directory
// and every one above it are checked once, before anything in it is used;
// below it every directory and file is opened relative to its parent's
// descriptor without following a symbolic link, a file made here is created
// exclusively, and an entry another user could have placed (a link, a FIFO, a
// foreign owner, a second hard link) is refused instead of written through.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"

namespace sim {

// Creates dir (owner only) and its missing parents, then refuses it unless it
// and every directory above it belongs to this user or to root and no one
// else can write it; a root-owned directory with the sticky bit (/tmp) may be
// writable by all, since no one can rename or remove what another user made
// there. The way to it is held to the same rule, and a symbolic link on it
// must be this user's or root's. Returns the directory's path without links,
// which is the one to use from then on.
base::Result<std::string> CheckStateDir(const std::string& dir);

// The whole file rel below root, every level opened as TreeDir::Open does;
// nothing when it or a directory on its way does not exist.
base::Result<std::optional<std::string>> ReadTreeFile(const std::string& root,
                                                      std::string_view rel);

// One open directory of the state tree.
class TreeDir {
 public:
  // The directory rel below root ("sys/block/nvme0n1/queue"; empty: root
  // itself), walked one name at a time, each level created (0755) when
  // missing and create is set (root too, owner only). Every level must be a
  // directory, not a link, held as CheckStateDir says.
  static base::Result<TreeDir> Open(const std::string& root, std::string_view rel, bool create);
  // The directory that holds path, and in *name the entry path names there.
  // The directories above it are not walked: the start checked them.
  static base::Result<TreeDir> Holding(const std::string& path, std::string* name);

  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const;

  // The whole file; nothing when it does not exist.
  base::Result<std::optional<std::string>> ReadFile(const std::string& name) const;
  // The file opened with access (O_RDONLY, O_RDWR, O_WRONLY | O_APPEND, ...);
  // with create set, a missing one is created exclusively with mode. A file
  // opened for writing must be one of this user's with a single link.
  base::Result<base::UniqueFd> OpenFile(const std::string& name, int access, bool create,
                                        mode_t mode = 0600) const;
  // Replaces the file atomically (see host/atomic_file.h) with mode.
  base::Error WriteFile(const std::string& name, std::string_view data, mode_t mode) const;
  // Whether the entry exists, whatever it is (a link is not followed).
  bool Has(const std::string& name) const;

 private:
  TreeDir(base::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  base::UniqueFd fd_;
  std::string path_;
};

}  // namespace sim
