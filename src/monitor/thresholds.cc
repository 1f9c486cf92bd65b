/*
 * Turns threshold texts into ranges and tests values against them. ParseHealthThresholds splits
 * its text at the comma and hands each non-empty part to ParseRange, which reads the bounds
 * through Number and keeps the text as given. Text that does not parse comes back as an error
 * quoting it.
 */
#include "monitor/thresholds.h"

#include <charconv>
#include <cmath>

namespace monitor {
namespace {

// from_chars takes no leading plus, so it is dropped first. The end check refuses trailing text
// such as "10x", and isfinite refuses "inf" and "nan", which from_chars accepts.
std::optional<double> Number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool Range::Alerts(double value) const {
  // A missing bound holds for every value. Bounds are inclusive: at 20, 10:20 stays quiet and
  // @10:20 alerts.
  const bool within = (!start || value >= *start) && (!end || value <= *end);
  return inside ? within : !within;
}

base::Result<Range> ParseRange(std::string_view text) {
  Range range;
  range.text = std::string(text);
  auto bad = [&] {
    return base::Error::Plain("invalid threshold \"" + range.text +
                              "\": a number or a range such as 10:, ~:10, 10:20 or @10:20");
  };
  if (text.starts_with('@')) {
    range.inside = true;
    text.remove_prefix(1);
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // A lone number is the upper bound and start keeps its default 0, so "10" means 0 to 10, while
    // "-5" fails the order check below.
    range.end = Number(text);
    if (!range.end) return bad();
  } else {
    const std::string_view low = text.substr(0, colon), high = text.substr(colon + 1);
    if (low == "~") {
      range.start.reset();
    } else if (!low.empty()) {
      range.start = Number(low);
      if (!range.start) return bad();
    }
    if (!high.empty()) {
      range.end = Number(high);
      if (!range.end) return bad();
    }
  }
  if (range.start && range.end && *range.start > *range.end) return bad();
  return range;
}

base::Result<HealthThresholds> ParseHealthThresholds(std::string_view text) {
  HealthThresholds out;
  const size_t comma = text.find(',');
  const std::string_view wear = text.substr(0, comma);
  const std::string_view temperature =
      comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  if (temperature.find(',') != std::string_view::npos) {
    return base::Error::Plain("invalid thresholds \"" + std::string(text) +
                              "\": WEAR[,TEMPERATURE]");
  }
  if (!wear.empty()) {
    auto range = ParseRange(wear);
    if (!range.Ok()) return range.Err();
    out.wear = std::move(*range);
  }
  if (!temperature.empty()) {
    auto range = ParseRange(temperature);
    if (!range.Ok()) return range.Err();
    out.temperature = std::move(*range);
  }
  return out;
}

}  // namespace monitor
