// The Windows runtime's broken-down time has no offset or zone name: both
// come from the runtime's zone (from TZ when it is set, else the system's),
// standard or daylight as tm says.
#include "common/local_zone.h"

namespace common {

long ZoneOffsetSeconds(const std::tm& tm, int64_t) {
  // _timezone: seconds west of UTC in standard time; _dstbias: what daylight
  // time adds to it (negative), both as localtime's _tzset left them.
  return -(_timezone + (tm.tm_isdst > 0 ? _dstbias : 0));
}

std::string ZoneAbbreviation(const std::tm& tm) {
  const char* name = _tzname[tm.tm_isdst > 0 ? 1 : 0];
  return name != nullptr ? name : "";
}

}  // namespace common
