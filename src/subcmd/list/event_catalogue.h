// The localised event message catalogue and the filling of its templates.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kvutils {

// One catalogue member: the event code, its nominal severity (read, unused)
// and its message templates keyed by the version in decimal.
struct KavroEvent {
  int64_t Code = 0;
  std::string Severity;
  std::map<std::string, std::string> Messages;
};

// Look-up map keyed by the decimal text of each member's code.
using KavroEventMap = std::map<std::string, KavroEvent>;

// Decodes catalogue text (one JSON object of members) and re-keys it by code.
// Of members sharing a code, the one whose name sorts last is kept.
base::Result<KavroEventMap> ParseEventL10nMap(std::string_view text);

// Reads the installed catalogue file (under the host root).
base::Result<KavroEventMap> GetEventL10nMap();

// Fills the ${name} placeholders of text from keys. Names not among keys stay
// as written; filled values are not scanned again.
template <class Map>
std::string ParseAndReplace(std::string_view text, const Map& keys);

// The placeholder scanner behind ParseAndReplace: calls on_text for literal
// runs and on_placeholder(name, whole) for each placeholder, in order.
template <class OnText, class OnPlaceholder>
void ScanPlaceholders(std::string_view text, OnText on_text, OnPlaceholder on_placeholder) {
  size_t pos = 0;     // scanning position
  size_t copied = 0;  // end of what has been handed out
  while (true) {
    size_t open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    // The shortest run up to a closing brace, never across a line break.
    size_t close = text.find_first_of("}\n", open + 2);
    if (close == std::string_view::npos) break;
    if (text[close] == '\n') {
      pos = open + 1;
      continue;
    }
    if (open > copied) on_text(text.substr(copied, open - copied));
    on_placeholder(text.substr(open + 2, close - open - 2), text.substr(open, close + 1 - open));
    pos = copied = close + 1;
  }
  if (copied < text.size()) on_text(text.substr(copied));
}

template <class Map>
std::string ParseAndReplace(std::string_view text, const Map& keys) {
  std::string out;
  out.reserve(text.size());
  ScanPlaceholders(
      text, [&](std::string_view literal) { out.append(literal); },
      [&](std::string_view name, std::string_view whole) {
        auto it = keys.find(std::string(name));
        if (it == keys.end()) {
          out.append(whole);
        } else {
          out.append(it->second);
        }
      });
  return out;
}

}  // namespace kvutils
