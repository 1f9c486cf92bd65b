// Shell completion for commands that take an attribute and its value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/directive.h"
#include "common/attr_table.h"

namespace common {

struct AttrCompletion {
  std::vector<std::string> candidates;
  cli::Directive directive = cli::kDirectiveDefault;
};

// `args` are the arguments typed so far, `word` the one being completed.
AttrCompletion CompleteValidAttr(const AttrTable& table, const std::vector<std::string>& args,
                                 std::string_view word);

}  // namespace common
