/*
 * Checks the word sets that states are held against and the parsers for the texts around them,
 * SplitDriveGroupState and ProgressRatio. A state goes from enum value to name, through
 * TransformState to a word, and that word must be in the matching set, because StateInSet turns a
 * word outside it into UNKNOWN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kavroapi.pb.h"
#include "kvoutput/enum_names.h"
#include "monitor/state_sets.h"
#include "shared/state_words.h"

namespace monitor {
namespace {

bool Contains(std::span<const std::string_view> set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// The sets must hold every word the client can show, or a state would be
// reported as UNKNOWN.
TEST(MonitorStateSetsTest, CoverEveryStateTheClientShows) {
  // MIN and MAX are generated with the enum, so a state added at either end is checked here
  // without a change to the test.
  for (int v = kvapi::PhysicalDriveState_MIN; v <= kvapi::PhysicalDriveState_MAX; ++v) {
    const std::string word = shared::TransformState(kvoutput::PhysicalDriveStateName(v));
    EXPECT_TRUE(Contains(PhysicalDriveStates(), word)) << word;
  }
  for (int v = kvapi::DriveGroupState_MIN; v <= kvapi::DriveGroupState_MAX; ++v) {
    const std::string word = shared::TransformState(kvoutput::DriveGroupStateName(v));
    EXPECT_TRUE(Contains(DriveGroupStates(), word)) << word;
  }
  // MD-backed members and arrays have words of their own.
  for (const char* word : {"MISSING", "OFFLINE", "ONLINE", "HOTSPARE", "FAILED", "REBUILD"}) {
    EXPECT_TRUE(Contains(PhysicalDriveStates(), word)) << word;
  }
  for (const char* word : {"REBUILD", "OPTIMAL", "DEGRADED", "OFFLINE"}) {
    EXPECT_TRUE(Contains(DriveGroupStates(), word)) << word;
  }
}

TEST(MonitorStateSetsTest, UnnamedStatesAreUnknown) {
  EXPECT_EQ(StateInSet(DriveGroupStates(), "DEGRADED"), "DEGRADED");
  EXPECT_EQ(StateInSet(DriveGroupStates(), "42"), "UNKNOWN");
  EXPECT_EQ(StateInSet(PhysicalDriveStates(), ""), "UNKNOWN");
}

// The mark is cut off only if it is (cc), (!) or (cc!). With another ending the whole text stays
// the word and both flags stay false.
TEST(MonitorStateSetsTest, SplitsTheCheckMark) {
  const struct {
    const char* text;
    const char* word;
    bool running, errors;
  } cases[] = {
      {"OPTIMAL", "OPTIMAL", false, false},
      {"OPTIMAL(cc)", "OPTIMAL", true, false},
      {"DEGRADED(!)", "DEGRADED", false, true},
      {"PARTIALLY_DEGRADED(cc!)", "PARTIALLY_DEGRADED", true, true},
      {"OPTIMAL(x)", "OPTIMAL(x)", false, false},  // no mark kavroctl writes
      {"(", "(", false, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    const DriveGroupStateText got = SplitDriveGroupState(c.text);
    EXPECT_EQ(got.word, c.word) << c.text;
    EXPECT_EQ(got.check_running, c.running) << c.text;
    EXPECT_EQ(got.check_errors, c.errors) << c.text;
  }
}

// The text must be a plain non-negative number followed at once by a percent sign. 37.50% gives
// 0.375, a value above 100 is capped at 1, and malformed texts, nan included, give no value
// instead of 0.
TEST(MonitorStateSetsTest, ProgressTextsAsRatios) {
  EXPECT_EQ(ProgressRatio("37.50%"), 0.375);
  EXPECT_EQ(ProgressRatio("0.00%"), 0.0);
  EXPECT_EQ(ProgressRatio("100.00%"), 1.0);
  EXPECT_EQ(ProgressRatio("100.01%"), 1.0);
  for (const char* bad : {"", "%", "37.50", "abc%", "-1.00%", "nan%", "1.0 %"}) {
    EXPECT_EQ(ProgressRatio(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace monitor
