/*
 * Checks how a list of requested IDs and the failures a daemon reported are split into successes
 * and failures. An ID counts as successful only if the reply can be trusted to speak about this
 * request.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "subcmd/failed_id_status.h"

namespace subcmd {
namespace {

using Entry = std::tuple<uint32_t, uint32_t, std::string>;

// Flattens the records into tuples, which gtest can compare and print.
std::vector<Entry> Entries(const std::vector<FailedIdStatus>& failed) {
  std::vector<Entry> out;
  out.reserve(failed.size());
  for (const FailedIdStatus& f : failed) out.emplace_back(f.Id, f.ErrorCode, f.ErrorMessage);
  return out;
}

// One unrequested ID in the reply is enough to confirm nothing. Asked for 0, 1 and 2 and told that
// 1, 7 and 9 failed, the split keeps those three as reported, then adds 0 and 2 with code 2 and a
// text naming PD7 and PD9.
TEST(SplitIdOutcomesTest, SuccessOnlyWhereTheReplyConfirmsIt) {
  using Ids = std::vector<uint32_t>;
  using Failed = std::vector<FailedIdStatus>;
  struct Case {
    std::string name;
    Ids requested;
    Failed reported;
    Ids successful;
    Failed failed;
  } cases[] = {
      {"no failure", {0, 1, 2}, {}, {0, 1, 2}, {}},
      {"one requested PD failed", {0, 1, 2}, {{1, 9, "busy"}}, {0, 2}, {{1, 9, "busy"}}},
      {"every PD failed, reply order kept",
       {0, 1},
       {{1, 5, "b"}, {0, 5, "a"}},
       {},
       {{1, 5, "b"}, {0, 5, "a"}}},
      {"an unrequested PD named: nothing is confirmed",
       {0},
       {{5, 5, "PD5 not found"}},
       {},
       {{5, 5, "PD5 not found"},
        {0, 2, "outcome unknown: the daemon's reply names unrequested PD5"}}},
      {"requested failures stay as said, the rest unknown",
       {0, 1, 2},
       {{1, 9, "busy"}, {7, 5, "x"}, {9, 5, "y"}},
       {},
       {{1, 9, "busy"},
        {7, 5, "x"},
        {9, 5, "y"},
        {0, 2, "outcome unknown: the daemon's reply names unrequested PD7, PD9"},
        {2, 2, "outcome unknown: the daemon's reply names unrequested PD7, PD9"}}},
  };
  for (const auto& c : cases) {
    const IdOutcomes got = SplitIdOutcomes(c.requested, c.reported, "PD");
    EXPECT_EQ(got.successful, c.successful) << c.name;
    // The order matters here: reported failures first, as the reply had them, then the unknown
    // ones.
    EXPECT_EQ(Entries(got.failed), Entries(c.failed)) << c.name;
  }
}

}  // namespace
}  // namespace subcmd
