#include "kvlog/command_line.h"

#include "base/quote.h"

namespace kvlog {

std::string LoggedCommandLine(const std::vector<std::string_view>& argv) {
  // The words are not parsed (flags and their values may stand anywhere), so
  // the test is wide: a "sed" anywhere after an "edit" starts the masking,
  // which can only hide more than needed, never less.
  bool edit_seen = false;
  bool masking = false;
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    const std::string_view word = argv[i];
    if (masking) {
      line += kMaskedWord;
      continue;
    }
    // A line break or another control character in an argument would forge
    // log entries or move the cursor of whoever reads the log.
    line += base::EscapeControls(word);
    if (i == 0) continue;
    if (word == "edit" || word == "e") edit_seen = true;
    if (edit_seen && word == "sed") masking = true;
  }
  return line;
}

}  // namespace kvlog
