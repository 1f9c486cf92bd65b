// Times as the host shows them: rendering in the local time zone (TZ is
// honoured), parsing UTC date-times, and calendar arithmetic in the local zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// "2023-11-01 08:00:00 +0800 CST": local date and time, offset, abbreviation.
std::string LocalTimeText(int64_t epoch);

// The Unix seconds of "yyyy-MM-dd hh:mm:ss" read as UTC; nullopt when the
// text does not have that form or names no real date and time.
std::optional<int64_t> ParseUtcDateTime(std::string_view text);

// The same local date and time of day one calendar year before now (29
// February rolls over to 1 March).
int64_t OneYearBefore(int64_t now);

// A local date and time with calendar normalisation (month 13 is January of
// the next year, day 0 the last day of the month before). When day_of_month
// is given it receives the day of the month after normalisation.
int64_t LocalEpoch(int64_t year, int64_t month, int64_t day, int64_t hour,
                   int* day_of_month = nullptr);

}  // namespace common
