// The names of the drop-in directories, the same on every platform.
#include "subcmd/update/mount_dropin.h"
#include "subcmd/update/unit_escape.h"

namespace subcmd::update {

std::optional<std::string> DropInDirName(std::string_view mount_point) {
  auto unit = common::EscapeUnitPath(mount_point);
  if (!unit) return std::nullopt;
  return *unit + std::string(kDropInDirSuffix);
}

std::string MountPointOfDropInDir(std::string_view dir_name) {
  if (dir_name.ends_with(kDropInDirSuffix)) dir_name.remove_suffix(kDropInDirSuffix.size());
  return common::UnescapeUnitPath(dir_name);
}

}  // namespace subcmd::update
