#include <gtest/gtest.h>

#include <vector>

#include "eventd/event_cursor.h"

namespace eventd {
namespace {

monitor::Event Ev(uint64_t id, uint64_t epoch, const std::string& text = "PD1 marked offline") {
  monitor::Event e;
  e.id = id;
  e.epoch = epoch;
  e.severity = "WARNING";
  e.event_type = 1003;
  e.message_version = 1;
  e.message = "[2027-01-03 10:00:00 +0000 UTC][WARNING] " + text;
  return e;
}

std::vector<uint64_t> NewIds(const EventCursor& c, const std::vector<monitor::Event>& listing) {
  std::vector<uint64_t> out;
  for (const monitor::Event* e : NewEvents(c, listing)) out.push_back(e->id);
  return out;
}

constexpr uint64_t kT = 1800000000;

TEST(EventdEventCursorTest, FirstListingIsTheLogAsItWas) {
  EventCursor c;
  EXPECT_EQ(ListFrom(c), 0u);
  const std::vector<monitor::Event> log = {Ev(1, kT), Ev(2, kT + 5)};
  EXPECT_TRUE(NewIds(c, log).empty());
  c = Advance(c, log);
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.last_epoch, kT + 5);
  EXPECT_EQ(ListFrom(c), kT + 5 - kSlack);
}

TEST(EventdEventCursorTest, WhatIsNewAcrossPrunesRestartsAndClockSteps) {
  struct Case {
    const char* name;
    std::vector<monitor::Event> before, after;
    std::vector<uint64_t> told;
  };
  const std::vector<Case> cases = {
      {"quiet poll", {Ev(1, kT), Ev(2, kT)}, {Ev(1, kT), Ev(2, kT)}, {}},
      {"appended", {Ev(1, kT)}, {Ev(1, kT), Ev(2, kT), Ev(3, kT + 1)}, {2, 3}},
      {"pruned, then more", {Ev(1, kT), Ev(2, kT)}, {Ev(2, kT), Ev(3, kT + 9)}, {3}},
      // The log emptied and the daemon restarted: IDs start again from 1.
      {"IDs reused after a restart",
       {Ev(1, kT), Ev(2, kT), Ev(3, kT)},
       {Ev(1, kT + 60, "KAVRO service started"), Ev(2, kT + 61)},
       {1, 2}},
      // Same ID and time but another text is another event.
      {"ID and time reused", {Ev(1, kT)}, {Ev(1, kT, "KAVRO service started")}, {1}},
      // The clock stepped back by less than the slack.
      {"clock back",
       {Ev(1, kT), Ev(2, kT + 100)},
       {Ev(1, kT), Ev(2, kT + 100), Ev(3, kT + 40)},
       {3}},
      {"everything deleted", {Ev(1, kT)}, {}, {}},
  };
  for (const Case& c : cases) {
    const EventCursor before = Advance(EventCursor{}, c.before);
    EXPECT_EQ(NewIds(before, c.after), c.told) << c.name;
    // Told once: the next identical listing tells nothing.
    const EventCursor after = Advance(before, c.after);
    EXPECT_TRUE(NewIds(after, c.after).empty()) << c.name;
  }
}

TEST(EventdEventCursorTest, RemembersOnlyTheSlackWindow) {
  EventCursor c = Advance(EventCursor{}, {Ev(1, kT), Ev(2, kT + kSlack), Ev(3, kT + kSlack + 1)});
  // Event 1 is older than anything the next listing asks for.
  ASSERT_EQ(c.seen.size(), 2u);
  EXPECT_EQ(c.seen[0].id, 2u);
  EXPECT_EQ(ListFrom(c), kT + 1);
  // The newest time never goes back, even when the log is emptied.
  c = Advance(c, {});
  EXPECT_EQ(c.last_epoch, kT + kSlack + 1);
  EXPECT_TRUE(c.seen.empty());
}

TEST(EventdEventCursorTest, DigestIgnoresTheRenderedTimeOnly) {
  monitor::Event a = Ev(1, kT), b = Ev(1, kT);
  b.message = "[2027-01-03 11:00:00 +0100 CET][WARNING] PD1 marked offline";
  EXPECT_EQ(EventDigest(a), EventDigest(b));
  b.event_type = 1004;
  EXPECT_NE(EventDigest(a), EventDigest(b));
  monitor::Event c = Ev(1, kT);
  c.severity = "ERROR";
  EXPECT_NE(EventDigest(a), EventDigest(c));
}

}  // namespace
}  // namespace eventd
