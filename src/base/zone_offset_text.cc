#include <cstdio>

#include "base/local_zone.h"

namespace base {

std::string ZoneOffsetText(const std::tm& tm, int64_t epoch) {
  const long east = ZoneOffsetSeconds(tm, epoch);
  const long minutes = (east < 0 ? -east : east) / 60;
  char text[48];  // room for any long, though an offset is under a day
  std::snprintf(text, sizeof text, "%c%02ld%02ld", east < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

}  // namespace base
