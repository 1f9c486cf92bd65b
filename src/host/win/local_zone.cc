// The Windows runtime's broken-down time has no offset or zone name: both
// come from the runtime's zone (from TZ when it is set, else the system's),
// standard or daylight as tm says. With TZ set, the names are read from it
// here, as POSIX writes them ("CET-1CEST": CET, CEST): some runtimes keep only
// part of them.
#include "host/local_zone.h"

#include <cstdlib>
#include <string_view>

namespace host {

long ZoneOffsetSeconds(const std::tm& tm, int64_t) {
  // _timezone: seconds west of UTC in standard time; _dstbias: what daylight
  // time adds to it (negative), both as localtime's _tzset left them.
  return -(_timezone + (tm.tm_isdst > 0 ? _dstbias : 0));
}

namespace {

// The zone name at the start of text ("CET" or "<+03>"), consumed.
std::string TakeName(std::string_view& text) {
  size_t n = 0;
  if (!text.empty() && text[0] == '<') {
    n = text.find('>');
    if (n == std::string_view::npos) return "";
    std::string name(text.substr(1, n - 1));
    text.remove_prefix(n + 1);
    return name;
  }
  while (n < text.size() &&
         ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z')))
    ++n;
  std::string name(text.substr(0, n));
  text.remove_prefix(n);
  return name;
}

}  // namespace

std::string ZoneAbbreviation(const std::tm& tm) {
  const bool dst = tm.tm_isdst > 0;
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view text = tz;
    std::string standard = TakeName(text);
    while (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ':' ||
                             (text[0] >= '0' && text[0] <= '9'))) {
      text.remove_prefix(1);
    }
    std::string daylight = TakeName(text);
    if (!standard.empty()) return dst && !daylight.empty() ? daylight : standard;
  }
  const char* name = _tzname[dst ? 1 : 0];
  return name != nullptr ? name : "";
}

}  // namespace host
