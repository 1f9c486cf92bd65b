// The choices of restore config: which copy --auto takes, what the user's
// selection and confirmation answers mean, and how a copy's time is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace subcmd::restore {

struct Selection {
  int64_t value = 0;  // as parsed: 0 when no number, the range limit when out of range
  bool ok = false;
};

// An integer whose base comes from its prefix (0x, 0o or a leading 0, 0b;
// decimal otherwise; "_" allowed between digits), which must fit
// a signed 10-bit number. Errors keep the value that the message shows.
Selection ParseSelection(std::string_view answer);

// The index of the newest copy: the first with the greatest timestamp, or 0
// when none is above 0.
size_t AutoSelect(const std::vector<int64_t>& timestamps);

enum class Confirmation { kYes, kNo, kUnknown };

// "y"/"Y" yes; "n"/"N" and the empty answer no; anything else unknown.
Confirmation ParseConfirmation(std::string_view answer);

// The local-time text of an event line, empty for 0.
std::string TimeToString(int64_t unix_seconds);

}  // namespace subcmd::restore
