// The table of attributes a command accepts, each with its allowed values.
// Kept as an insertion-ordered list so listings and messages are stable.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

// An allowed value is a literal word, a numeric range "LOW...HIGH", or one of
// the placeholders "<DG_ID>"/"<PD_ID>" (see ReplaceExistIDs).
using AttrTable = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The allowed values of `name`, or nullptr when the table has no such attribute.
inline const std::vector<std::string>* FindAttr(const AttrTable& table, std::string_view name) {
  for (const auto& [attr, values] : table) {
    if (attr == name) return &values;
  }
  return nullptr;
}

}  // namespace common
