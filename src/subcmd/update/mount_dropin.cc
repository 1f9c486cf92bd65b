// Which drop-ins to write and which to remove, the same on every platform;
// the directories themselves are the platform's (dropin_tree.h).
#include "subcmd/update/mount_dropin.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "subcmd/update/dropin_tree.h"

namespace subcmd::update {
namespace {

// One drop-in, written inside root only.
base::Error WriteDropIn(const DropInRoot& root, const std::string& mp) {
  auto name = DropInDirName(mp);
  if (!name) return base::Error::Plain("no systemd unit can be named after " + mp);
  const std::string dir = fmt::format("{}/{}", root.path, *name);
  // The escaping turns every "/" into "-" and a leading dot into \x2e, so
  // this holds where "/" alone separates; checked all the same, since a name
  // that broke it would lead out of the directory.
  if (name->find_first_of(kDropInNameSeparators) != std::string::npos || *name == "." ||
      *name == "..") {
    return base::Error::Plain(dir + " lies outside " + root.path);
  }
  return WriteDropInFile(root, *name, dir, fmt::format("{}/{}", dir, kDropInFile));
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
  const std::optional<DropInRoot> root = OpenDropInRoot(systemd_dir);
  if (!root) return {};
  std::vector<std::string> dirs;
  for (std::string& name : EntryNames(*root)) {
    if (name.ends_with(kDropInDirSuffix)) dirs.push_back(std::move(name));
  }
  std::sort(dirs.begin(), dirs.end());

  std::vector<std::string> removed;
  for (const auto& name : dirs) {
    if (!wanted.count(name) && RemoveOurDropIn(*root, name)) {
      removed.push_back(MountPointOfDropInDir(name));
    }
  }
  return removed;
}

std::vector<base::Error> WriteDropIns(const std::string& systemd_dir,
                                      const std::vector<std::string>& mount_points) {
  if (mount_points.empty()) return {};
  DropInRoot root;
  const base::Error dir_err = MakeDropInRoot(systemd_dir, &root);
  std::vector<base::Error> results;
  results.reserve(mount_points.size());
  for (const auto& mp : mount_points) {
    results.push_back(dir_err ? dir_err : WriteDropIn(root, mp));
  }
  return results;
}

}  // namespace subcmd::update
