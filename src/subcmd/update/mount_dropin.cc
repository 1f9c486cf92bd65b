#include "subcmd/update/mount_dropin.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "base/fd.h"
#include "common/unit_escape.h"
#include "host/atomic_file.h"

namespace subcmd::update {
namespace {

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the drop-in is enough to tell it is something else.
  std::string data(kDropInContent.size() + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) return std::nullopt;
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

}  // namespace

std::optional<std::string> DropInDirName(std::string_view mount_point) {
  auto unit = common::EscapeUnitPath(mount_point);
  if (!unit) return std::nullopt;
  return *unit + std::string(kDropInDirSuffix);
}

std::string MountPointOfDropInDir(std::string_view dir_name) {
  if (dir_name.ends_with(kDropInDirSuffix)) dir_name.remove_suffix(kDropInDirSuffix.size());
  return common::UnescapeUnitPath(dir_name);
}

std::vector<std::string> RemoveStaleDropIns(const std::string& systemd_dir,
                                            const std::vector<std::string>& mount_points) {
  // Compared by directory, not by mount point: two spellings of one path
  // share a unit, and a name from before the escaping may map back to a
  // mount point that is depended on under its proper name.
  std::set<std::string> wanted;
  for (const auto& mp : mount_points) {
    if (auto name = DropInDirName(mp)) wanted.insert(*name);
  }
  std::vector<std::string> dirs;
  kv::UniqueDir d(opendir(systemd_dir.c_str()));
  if (!d) return {};
  while (dirent* e = readdir(d.Get())) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name.ends_with(kDropInDirSuffix)) dirs.push_back(name);
  }
  std::sort(dirs.begin(), dirs.end());

  std::vector<std::string> removed;
  for (const auto& name : dirs) {
    if (wanted.count(name)) continue;
    const std::string dir = fmt::format("{}/{}", systemd_dir, name);
    const std::string file = fmt::format("{}/{}", dir, kDropInFile);
    struct stat st;
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto content = ReadSmallFile(file);
    if (!content || *content != kDropInContent) continue;
    if (unlink(file.c_str()) != 0) continue;
    removed.push_back(MountPointOfDropInDir(name));
    rmdir(dir.c_str());  // stays when it holds other drop-ins
  }
  return removed;
}

void WriteDropIns(const std::string& systemd_dir, const std::vector<std::string>& mount_points) {
  for (const auto& mp : mount_points) {
    auto name = DropInDirName(mp);
    if (!name) continue;
    const std::string dir = systemd_dir + "/" + *name;
    if (host::MakeDirs(dir, 0755)) continue;
    // Atomic, so systemd never reads a half-written drop-in.
    (void)host::AtomicWriteFile(dir + "/" + std::string(kDropInFile), kDropInContent, 0644);
  }
}

}  // namespace subcmd::update
