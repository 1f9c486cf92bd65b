#include "subcmd/noun_util.h"

#include "common/args.h"
#include "kvoutput/output.h"

namespace subcmd {

base::Error RequireNoArgs(const cli::Args& args) {
  if (args.empty()) return {};
  return kvoutput::SyntaxError("Requires no argument");
}

std::string TrimTrailingBlanks(const std::string& text) {
  // For "AB  " the last non-blank is at 1, so two characters are kept.
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

}  // namespace subcmd

namespace subcmd {

cli::Completions CompleteRemaining(std::vector<std::string> candidates, const cli::Args& typed,
                                   const std::string& to_complete) {
  common::RemoveExistArgs(candidates, typed);
  // Counted before the prefix match, so the typed word does not affect the directive.
  const int directive = candidates.size() <= 1 ? cli::kDirectiveNoSpace : cli::kDirectiveNoFileComp;
  return {common::GetAllMatchedPrefix(candidates, to_complete), directive};
}

}  // namespace subcmd
