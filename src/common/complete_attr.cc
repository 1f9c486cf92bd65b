#include "common/complete_attr.h"

#include "common/args.h"

namespace common {

AttrCompletion CompleteValidAttr(const AttrTable& table, const std::vector<std::string>& args,
                                 std::string_view word) {
  if (args.empty()) {
    std::vector<std::string> names;
    for (const auto& entry : table) names.push_back(entry.first);
    return {GetAllMatchedPrefix(names, word), cli::kDirectiveNoFileComp};
  }
  if (args.size() == 1) {
    if (const std::vector<std::string>* values = FindAttr(table, args[0])) {
      // A partly typed value may be the start of a longer one: no blank yet.
      return {GetAllMatchedPrefix(*values, word),
              word.empty() ? cli::kDirectiveNoFileComp : cli::kDirectiveNoSpace};
    }
  }
  return {{}, cli::kDirectiveNoFileComp};
}

}  // namespace common
