// The host's file-system table: entries with their fields decoded as
// getmntent does (\040 is a blank, \011 a tab, \012 a line feed, \134 a
// backslash), so mount points compare and print as the kernel knows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace common {

struct FstabEntry {
  std::string spec;         // device spec: a path, UUID=..., LABEL=...
  std::string mount_point;  // second field
  std::string fs_type;
  std::string options;
};

// Parses the table text. Blank lines and lines starting with "#" (after
// leading blanks) are skipped; every other line needs at least four fields,
// and a fifth and sixth field must be decimal integers. A bad line fails the
// whole table with "Syntax error at line N: reason" (lines count from 1).
base::Result<std::vector<FstabEntry>> ParseFstab(std::string_view text);

// Reads and parses the table at path (a host path, already resolved).
base::Result<std::vector<FstabEntry>> ReadFstab(const std::string& path);

// Decodes the octal escapes of one field (a backslash and three octal
// digits); anything else stays as it is.
std::string DecodeFstabField(std::string_view field);

}  // namespace common
