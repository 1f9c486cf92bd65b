// The drop-ins' directories on Windows, where no systemd reads them but the
// command works the same on the same host paths: directory entries looked
// at without following links (std::filesystem's symlink_status), so nothing
// outside the systemd directory is read, written or removed.
#include "subcmd/update/dropin_tree.h"

#include <filesystem>
#include <fstream>

#include "host/atomic_file.h"
#include "subcmd/update/mount_dropin.h"

namespace subcmd::update {
namespace {

namespace fs = std::filesystem;

bool IsPlainDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

std::optional<std::string> ReadSmallFile(const fs::path& p) {
  std::error_code ec;
  if (fs::symlink_status(p, ec).type() != fs::file_type::regular) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data(kDropInContent.size() + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

}  // namespace

// A backslash or a drive's colon separates as well as "/" does here.
const std::string_view kDropInNameSeparators = "/\\:";

// Windows lists the directory by its path: a directory that cannot be read
// lists nothing.
std::optional<DropInRoot> OpenDropInRoot(const std::string& systemd_dir) {
  return DropInRoot{systemd_dir, base::UniqueFd()};
}

base::Error MakeDropInRoot(const std::string& systemd_dir, DropInRoot* root) {
  root->path = systemd_dir;
  return host::MakeDirs(systemd_dir, 0755);
}

std::vector<std::string> EntryNames(const DropInRoot& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::u8path(root.path), ec)) {
    const std::u8string wide = entry.path().filename().u8string();
    names.emplace_back(wide.begin(), wide.end());
  }
  return names;
}

bool RemoveOurDropIn(const DropInRoot& root, const std::string& name) {
  const fs::path dir = fs::u8path(root.path) / fs::u8path(name);
  if (!IsPlainDirectory(dir)) return false;
  const fs::path file = dir / std::string(kDropInFile);
  auto content = ReadSmallFile(file);
  if (!content || *content != kDropInContent) return false;
  std::error_code rm;
  if (!fs::remove(file, rm)) return false;
  fs::remove(dir, rm);  // stays when it holds other drop-ins
  return true;
}

base::Error WriteDropInFile(const DropInRoot&, const std::string&, const std::string& dir,
                            const std::string& file) {
  const fs::path dir_path = fs::u8path(dir);
  std::error_code ec;
  fs::create_directory(dir_path, ec);
  if (ec) return base::Error::Plain("mkdir " + dir + ": " + ec.message());
  if (!IsPlainDirectory(dir_path)) return base::Error::Plain(dir + " is not a directory");
  return host::AtomicWriteFile(file, kDropInContent, 0644);
}

}  // namespace subcmd::update
