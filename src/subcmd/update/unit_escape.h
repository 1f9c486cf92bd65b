// systemd's path escaping for unit names (the rules of systemd-escape --path),
// so a drop-in lands in the directory of the mount unit systemd really
// generates for a mount point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// "/mnt/my-vol" -> "mnt-my\x2dvol", "/" -> "-". The path is simplified first
// (repeated and trailing slashes, "." components). Nothing for a path that is
// not absolute or has a ".." component, which systemd refuses as well.
std::optional<std::string> EscapeUnitPath(std::string_view path);

// The reverse: "-" -> "/", otherwise "/" + the name with "-" as "/" and
// \xNN as that byte. Malformed escapes are kept as they stand, so every
// name maps to some path.
std::string UnescapeUnitPath(std::string_view name);

}  // namespace common
