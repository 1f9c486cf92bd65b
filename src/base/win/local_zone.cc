// The Windows runtime's broken-down time has no offset or zone name. With TZ
// set they are read from it here, as POSIX writes it ("CET-1CEST": CET one
// hour east of UTC, CEST an hour further; "<+0530>-5:30"), since runtimes
// differ in how much of it they keep; whether daylight time applies is
// still the runtime's tm_isdst. Without TZ, the runtime's system zone.
#include "base/local_zone.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace base {
namespace {

struct PosixZone {
  std::string standard;
  long standard_east = 0;
  std::string daylight;  // empty without daylight time
  long daylight_east = 0;
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "CET" or "<+0530>", consumed; empty when there is none.
std::string TakeName(std::string_view& text) {
  if (!text.empty() && text[0] == '<') {
    const size_t end = text.find('>');
    if (end == std::string_view::npos) return "";
    std::string name(text.substr(1, end - 1));
    text.remove_prefix(end + 1);
    return name;
  }
  size_t n = 0;
  while (n < text.size() && IsLetter(text[n])) ++n;
  std::string name(text.substr(0, n));
  text.remove_prefix(n);
  return name;
}

// "[+-]hh[:mm[:ss]]", west of UTC as POSIX counts it, in seconds, consumed.
std::optional<long> TakeOffset(std::string_view& text) {
  long sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  long seconds = 0;
  for (int part = 0, scale = 3600; part < 3; ++part, scale /= 60) {
    if (part > 0) {
      if (text.empty() || text[0] != ':') break;
      text.remove_prefix(1);
    }
    long value = 0;
    size_t n = 0;
    while (n < text.size() && n < 2 && IsDigit(text[n])) value = value * 10 + (text[n++] - '0');
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    seconds += value * scale;
  }
  return sign * seconds;
}

std::optional<PosixZone> ZoneFromTz() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0') return std::nullopt;
  std::string_view text = tz;
  PosixZone zone;
  zone.standard = TakeName(text);
  const std::optional<long> west = TakeOffset(text);
  if (zone.standard.empty() || !west) return std::nullopt;
  zone.standard_east = -*west;
  zone.daylight = TakeName(text);
  zone.daylight_east = zone.standard_east + 3600;
  if (!zone.daylight.empty() && !text.empty() && text[0] != ',') {
    if (const std::optional<long> dst_west = TakeOffset(text)) zone.daylight_east = -*dst_west;
  }
  return zone;
}

bool Daylight(const std::tm& tm, const std::optional<PosixZone>& zone) {
  return tm.tm_isdst > 0 && (!zone || !zone->daylight.empty());
}

}  // namespace

long ZoneOffsetSeconds(const std::tm& tm, int64_t) {
  const std::optional<PosixZone> zone = ZoneFromTz();
  if (zone) return Daylight(tm, zone) ? zone->daylight_east : zone->standard_east;
  // _timezone: seconds west of UTC in standard time; _dstbias: what daylight
  // time adds to it (negative).
  return -(_timezone + (tm.tm_isdst > 0 ? _dstbias : 0));
}

std::string ZoneAbbreviation(const std::tm& tm) {
  const std::optional<PosixZone> zone = ZoneFromTz();
  if (zone) return Daylight(tm, zone) ? zone->daylight : zone->standard;
  const char* name = _tzname[tm.tm_isdst > 0 ? 1 : 0];
  return name != nullptr ? name : "";
}

}  // namespace base
