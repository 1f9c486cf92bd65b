// The state words kavroctl shows for physical drives and drive groups, as
// fixed sets: a metric has one series per word, so a word that appears or
// vanishes must not make series come and go.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace monitor {

// Every PD state word, daemon PDs and MD-backed members alike.
std::span<const std::string_view> PhysicalDriveStates();
// Every DG state word; REBUILD is shown only by MD-backed DGs.
std::span<const std::string_view> DriveGroupStates();

// word when it is in states, else "UNKNOWN" (the client shows a value the
// protocol has no name for as its number).
std::string_view StateInSet(std::span<const std::string_view> states, std::string_view word);

// A DG's State text split into its word and the consistency-check mark
// kavroctl appends: "OPTIMAL(cc!)" is OPTIMAL, check running, errors found.
struct DriveGroupStateText {
  std::string word;
  bool check_running = false;
  bool check_errors = false;
};
DriveGroupStateText SplitDriveGroupState(std::string_view text);

// A progress text such as "37.50%" as a ratio from 0 to 1; nullopt for an
// empty or unreadable text.
std::optional<double> ProgressRatio(std::string_view text);

}  // namespace monitor
