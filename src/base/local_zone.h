// The local zone of a broken-down local time, as each platform's runtime
// tells it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace base {

// East of UTC, in seconds, of tm (the local time of epoch).
long ZoneOffsetSeconds(const std::tm& tm, int64_t epoch);

// "CST", or empty when the runtime names none.
std::string ZoneAbbreviation(const std::tm& tm);

// The offset as "+hhmm" or "-hhmm".
std::string ZoneOffsetText(const std::tm& tm, int64_t epoch);

}  // namespace base
