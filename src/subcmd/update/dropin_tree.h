// The platform's part of the mount drop-ins (dropin_tree.cc, win/dropin_tree.cc):
// opening the systemd directory, listing it, and reading, writing and
// removing one drop-in in it without following a link out of it. Which
// drop-ins to write and which to remove is decided once, in mount_dropin.cc.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fd.h"

namespace subcmd::update {

// The systemd directory as the platform holds it open: its path, and its
// directory descriptor where the platform opens directories (Linux).
struct DropInRoot {
  std::string path;
  base::UniqueFd fd;
};

// The characters that would make a drop-in directory name lead out of the
// systemd directory.
extern const std::string_view kDropInNameSeparators;

// systemd_dir, for looking through; nothing when it cannot be opened.
std::optional<DropInRoot> OpenDropInRoot(const std::string& systemd_dir);

// systemd_dir and its missing parents made (0755) and opened, for writing.
base::Error MakeDropInRoot(const std::string& systemd_dir, DropInRoot* root);

// The names of the entries of root; none when it cannot be read.
std::vector<std::string> EntryNames(const DropInRoot& root);

// Removes the drop-in of directory name when the directory is one of root's
// own (no link) and its file holds exactly our content, then the directory
// when empty. False when the drop-in was left alone.
bool RemoveOurDropIn(const DropInRoot& root, const std::string& name);

// Writes our drop-in into directory name of root, made if missing and
// refused when it is anything but a directory of root's own. dir and file
// are its directory's and file's paths as errors name them.
base::Error WriteDropInFile(const DropInRoot& root, const std::string& name, const std::string& dir,
                            const std::string& file);

}  // namespace subcmd::update
