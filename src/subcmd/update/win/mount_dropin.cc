// The drop-ins on Windows, where no systemd reads them but the command works
// the same on the same host paths: directory entries looked at without
// following links (std::filesystem's symlink_status), so nothing outside
// systemd_dir is read, written or removed.
#include "subcmd/update/mount_dropin.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "host/atomic_file.h"

namespace subcmd::update {
namespace {

namespace fs = std::filesystem;

bool IsPlainDirectory(const fs::path& p) {
  std::error_code ec;
  // The status is that of the entry itself, so a link to a directory gives false. A missing or
  // unreadable entry does too, as the error only shows in the type.
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

std::optional<std::string> ReadSmallFile(const fs::path& p) {
  std::error_code ec;
  if (fs::symlink_status(p, ec).type() != fs::file_type::regular) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the expected content is requested, so a longer file that merely begins with
  // it still compares unequal. The resize below cuts the buffer to what a shorter file really
  // gave.
  std::string data(kDropInContent.size() + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

base::Error WriteDropIn(const std::string& systemd_dir, const std::string& mp) {
  auto name = DropInDirName(mp);
  if (!name) return base::Error::Plain("no systemd unit can be named after " + mp);
  const std::string dir = fmt::format("{}/{}", systemd_dir, *name);
  // The escaping leaves ":" as it is, so /mnt/a:b gets this far and is refused here, before
  // anything is created.
  if (name->find_first_of("/\\:") != std::string::npos || *name == "." || *name == "..") {
    return base::Error::Plain(dir + " lies outside " + systemd_dir);
  }
  const fs::path dir_path = fs::u8path(dir);
  std::error_code ec;
  // A directory that already exists is no error, so repeated runs pass. Because a link to a
  // directory may pass as well, the entry is checked again below.
  fs::create_directory(dir_path, ec);
  if (ec) return base::Error::Plain("mkdir " + dir + ": " + ec.message());
  if (!IsPlainDirectory(dir_path)) return base::Error::Plain(dir + " is not a directory");
  const std::string file = fmt::format("{}/{}", dir, kDropInFile);
  return host::AtomicWriteFile(file, kDropInContent, 0644);
}

}  // namespace

std::vector<std::string> RemoveStaleDropIns(const std::string& systemd_dir,
                                            const std::vector<std::string>& mount_points) {
  // Comparing escaped names rather than paths makes /mnt/a and /mnt/a/ the same wanted entry.
  std::set<std::string> wanted;
  for (const auto& mp : mount_points) {
    if (auto name = DropInDirName(mp)) wanted.insert(*name);
  }
  std::vector<std::string> dirs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::u8path(systemd_dir), ec)) {
    const std::u8string wide = entry.path().filename().u8string();
    std::string name(wide.begin(), wide.end());
    if (name.ends_with(kDropInDirSuffix)) dirs.push_back(std::move(name));
  }
  // Directory iteration has no defined order; sorting makes the returned list repeatable.
  std::sort(dirs.begin(), dirs.end());
  std::vector<std::string> removed;
  for (const auto& name : dirs) {
    if (wanted.count(name)) continue;
    const fs::path dir = fs::u8path(systemd_dir) / fs::u8path(name);
    if (!IsPlainDirectory(dir)) continue;
    const fs::path file = dir / std::string(kDropInFile);
    auto content = ReadSmallFile(file);
    if (!content || *content != kDropInContent) continue;
    std::error_code rm;
    // False also means the file was already gone, and then it is not reported as removed.
    if (!fs::remove(file, rm)) continue;
    removed.push_back(MountPointOfDropInDir(name));
    fs::remove(dir, rm);  // stays when it holds other drop-ins
  }
  return removed;
}

std::vector<base::Error> WriteDropIns(const std::string& systemd_dir,
                                      const std::vector<std::string>& mount_points) {
  // With nothing to write, systemd_dir is not created either.
  if (mount_points.empty()) return {};
  const base::Error dir_err = host::MakeDirs(systemd_dir, 0755);
  std::vector<base::Error> results;
  results.reserve(mount_points.size());
  for (const auto& mp : mount_points) {
    // A failure to make systemd_dir is repeated for each mount point, because the caller pairs
    // results with mount points by index.
    results.push_back(dir_err ? dir_err : WriteDropIn(systemd_dir, mp));
  }
  return results;
}

}  // namespace subcmd::update
