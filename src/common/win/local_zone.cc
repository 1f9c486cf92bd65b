// The Windows runtime's broken-down time has no offset or zone name: both
// come from the runtime's zone (from TZ when it is set, else the system's),
// standard or daylight as tm says.
#include "common/local_zone.h"

namespace common {

long ZoneOffsetSeconds(const std::tm& tm, int64_t) {
  long west = 0;  // seconds west of UTC, standard time
  long dst_bias = 0;
  _get_timezone(&west);
  _get_dstbias(&dst_bias);
  return -(west + (tm.tm_isdst > 0 ? dst_bias : 0));
}

std::string ZoneAbbreviation(const std::tm& tm) {
  const char* name = _tzname[tm.tm_isdst > 0 ? 1 : 0];
  return name != nullptr ? name : "";
}

}  // namespace common
