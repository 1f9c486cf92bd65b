/*
 * Breaks the state and progress texts of drives and drive groups into fixed words, flags and
 * ratios. A drive group's text has to pass through SplitDriveGroupState before StateInSet, which
 * compares whole words and would turn "OPTIMAL(cc)" into UNKNOWN. Nothing here keeps state between
 * calls.
 */
#include "monitor/state_sets.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace monitor {
namespace {

constexpr std::string_view kUnknown = "UNKNOWN";

constexpr std::array<std::string_view, 9> kPhysicalDriveStates = {
    "ONLINE",  "HOTSPARE", "REBUILD", "UNCONFIGURED_GOOD", "UNCONFIGURED_BAD", "FAILED",
    "OFFLINE", "MISSING",  kUnknown,
};

constexpr std::array<std::string_view, 11> kDriveGroupStates = {
    "OPTIMAL",  "INIT",   "RESYNC", "RECOVERY", "REBUILD", "PARTIALLY_DEGRADED",
    "DEGRADED", "FAILED", "RESCUE", "OFFLINE",  kUnknown,
};

}  // namespace

std::span<const std::string_view> PhysicalDriveStates() { return kPhysicalDriveStates; }
std::span<const std::string_view> DriveGroupStates() { return kDriveGroupStates; }

std::string_view StateInSet(std::span<const std::string_view> states, std::string_view word) {
  auto it = std::find(states.begin(), states.end(), word);
  // The result views the set's own element, not word, so it stays valid after the caller's text is
  // gone.
  return it == states.end() ? kUnknown : *it;
}

DriveGroupStateText SplitDriveGroupState(std::string_view text) {
  DriveGroupStateText out;
  const size_t open = text.find('(');
  // An empty text has no '(', so the first test also keeps back() from being called on it.
  if (open != std::string_view::npos && text.back() == ')') {
    const std::string_view mark = text.substr(open + 1, text.size() - open - 2);
    // An unrecognised mark stays part of the word: "OPTIMAL(x)" is returned whole with both flags
    // false.
    if (mark == "cc" || mark == "!" || mark == "cc!") {
      out.check_running = mark.starts_with("cc");
      out.check_errors = mark.ends_with("!");
      text = text.substr(0, open);
    }
  }
  out.word = std::string(text);
  return out;
}

std::optional<double> ProgressRatio(std::string_view text) {
  if (!text.ends_with('%')) return std::nullopt;
  text.remove_suffix(1);
  double percent = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), percent);
  // The end test rejects trailing characters, as in "37.5x%"; the negated comparison rejects NaN
  // along with negative numbers.
  if (ec != std::errc() || end != text.data() + text.size() || !(percent >= 0)) {
    return std::nullopt;
  }
  // "37.50%" gives 0.375, and anything above 100% is capped at 1.
  return std::min(percent / 100, 1.0);
}

}  // namespace monitor
