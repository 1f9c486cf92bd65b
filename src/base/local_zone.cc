#include "base/local_zone.h"

namespace base {

long ZoneOffsetSeconds(const std::tm& tm, int64_t) { return tm.tm_gmtoff; }

std::string ZoneAbbreviation(const std::tm& tm) { return tm.tm_zone ? tm.tm_zone : ""; }

}  // namespace base
