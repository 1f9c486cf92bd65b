// check_kavro's -w and -c: threshold ranges in the monitoring plugins'
// notation, for drive wear and temperature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace monitor {

// "10" (alert outside 0..10), "10:" (below 10), "~:10" (above 10), "10:20"
// (outside 10..20) and "@10:20" (inside 10..20, bounds included).
struct Range {
  std::optional<double> start = 0.0;  // nullopt: no lower bound ("~")
  std::optional<double> end;          // nullopt: no upper bound
  bool inside = false;                // "@"
  std::string text;                   // as given, for the performance data

  bool Alerts(double value) const;
};
base::Result<Range> ParseRange(std::string_view text);

// WEAR[,TEMPERATURE]: percentage used and degrees Celsius; an empty part
// sets no threshold ("-w ,60").
struct HealthThresholds {
  std::optional<Range> wear;
  std::optional<Range> temperature;
};
base::Result<HealthThresholds> ParseHealthThresholds(std::string_view text);

}  // namespace monitor
