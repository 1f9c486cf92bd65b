/*
 * Feeds Compare a series of made-up readings and checks which notifications each one yields. The
 * Watched value carries the last known states, the event cursor and the count of missed polls from
 * one call to the next, so the calls in a test build on each other and their order matters. The
 * last two arguments are the number of missed polls that counts as down and the time of the poll.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventd/watch.h"

namespace eventd {
namespace {

monitor::DriveGroup Dg(int32_t id, std::string state) {
  monitor::DriveGroup dg;
  dg.dg_id = id;
  dg.state = std::move(state);
  return dg;
}

monitor::PhysicalDrive Pd(uint32_t id, std::string state, std::string status = "") {
  monitor::PhysicalDrive pd;
  pd.pd_id = id;
  pd.state = std::move(state);
  pd.status = std::move(status);
  return pd;
}

// Sets all three parts, with an empty event list, so the reading counts as fully read. A test that
// wants an unread part resets it afterwards.
Reading Answer(std::vector<monitor::DriveGroup> dgs, std::vector<monitor::PhysicalDrive> pds) {
  Reading r;
  r.answered = true;
  r.drive_groups = std::move(dgs);
  r.physical_drives = std::move(pds);
  r.events = std::vector<monitor::Event>{};
  return r;
}

// Leaves the parts unset and gives only the reason, which ends up in the daemon-down message.
Reading Silence() {
  Reading r;
  r.why_not = "KAVRO service is not running";
  return r;
}

// Flattens notifications to class, severity and message, so that one comparison covers content and
// order. Component, IDs and time are not in the line and need checks of their own.
std::vector<std::string> Lines(const std::vector<Notification>& ns) {
  std::vector<std::string> out;
  out.reserve(ns.size());
  for (const Notification& n : ns) {
    out.push_back(std::string(ClassName(n.cls)) + " " + std::string(SeverityName(n.severity)) +
                  " " + n.message);
  }
  return out;
}

TEST(EventdWatchTest, StateTexts) {
  // The bracketed mark on a drive group's state is cut off, whereas a physical drive's status is
  // added in brackets, and only when it is not empty.
  EXPECT_EQ(DriveGroupState(Dg(0, "OPTIMAL(cc!)")), "OPTIMAL");
  EXPECT_EQ(PhysicalDriveState(Pd(1, "REBUILD", "failed")), "REBUILD (failed)");
  EXPECT_EQ(PhysicalDriveState(Pd(1, "ONLINE")), "ONLINE");
  // The severity depends on the status too: the same REBUILD is an error when failed and only INFO
  // when pending.
  EXPECT_EQ(PhysicalDriveSeverity("REBUILD (failed)"), Severity::kError);
  EXPECT_EQ(PhysicalDriveSeverity("REBUILD (pending)"), Severity::kInfo);
  EXPECT_EQ(DriveGroupSeverity("FAILED"), Severity::kCritical);
  // An unknown state is told as a warning and so does not pass unnoticed.
  EXPECT_EQ(DriveGroupSeverity("a word from a newer daemon"), Severity::kWarning);
}

TEST(EventdWatchTest, FirstReadingTellsOnlyBadStatesThenChanges) {
  Watched w;
  // There is nothing to compare with yet, so OPTIMAL, ONLINE and HOTSPARE stay silent and no line
  // has a "was" part.
  EXPECT_EQ(Lines(Compare(w,
                          Answer({Dg(0, "OPTIMAL"), Dg(1, "DEGRADED")},
                                 {Pd(0, "ONLINE"), Pd(1, "OFFLINE"), Pd(2, "HOTSPARE")}),
                          2, 100)),
            (std::vector<std::string>{"dg-state ERROR DG1 is DEGRADED",
                                      "pd-state WARNING PD1 is OFFLINE"}));
  // A cc mark is no change; a new DG is told only when bad.
  EXPECT_TRUE(Compare(w,
                      Answer({Dg(0, "OPTIMAL(cc)"), Dg(1, "DEGRADED"), Dg(2, "INIT")},
                             {Pd(0, "ONLINE"), Pd(1, "OFFLINE"), Pd(2, "HOTSPARE")}),
                      2, 101)
                  .empty());
  // With an earlier state known, a change is told even at INFO. Drive groups come before physical
  // drives, which the index 1 below relies on.
  const auto changes =
      Compare(w,
              Answer({Dg(0, "OPTIMAL"), Dg(1, "RECOVERY"), Dg(2, "INIT")},
                     {Pd(0, "ONLINE"), Pd(1, "REBUILD", "in-progress"), Pd(2, "HOTSPARE")}),
              2, 102);
  EXPECT_EQ(Lines(changes),
            (std::vector<std::string>{"dg-state WARNING DG1 is RECOVERY (was DEGRADED)",
                                      "pd-state INFO PD1 is REBUILD (in-progress) (was OFFLINE)"}));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].pd_id, 1);
  EXPECT_EQ(changes[1].state, "REBUILD (in-progress)");
  EXPECT_EQ(changes[1].previous_state, "OFFLINE");
  EXPECT_EQ(changes[1].component, "PD1");
  EXPECT_EQ(changes[1].time, 102);
}

TEST(EventdWatchTest, DaemonDownAfterPollsInARowAndUpOnce) {
  Watched w;
  // Gives the watcher a known OPTIMAL state, against which the return at time 6 is compared.
  Compare(w, Answer({Dg(0, "OPTIMAL")}, {}), 3, 1);
  EXPECT_TRUE(Compare(w, Silence(), 3, 2).empty());
  EXPECT_TRUE(Compare(w, Silence(), 3, 3).empty());
  // The third miss in a row reaches the limit of 3. The fourth, at time 5, is silent because the
  // outage has been told.
  EXPECT_EQ(Lines(Compare(w, Silence(), 3, 4)),
            (std::vector<std::string>{"daemon-down CRITICAL the daemon has not answered 3 polls "
                                      "in a row: KAVRO service is not running"}));
  EXPECT_TRUE(Compare(w, Silence(), 3, 5).empty());
  // It comes back with DG0 degraded: up first, then the change.
  EXPECT_EQ(Lines(Compare(w, Answer({Dg(0, "DEGRADED")}, {}), 3, 6)),
            (std::vector<std::string>{"daemon-up INFO the daemon answers again",
                                      "dg-state ERROR DG0 is DEGRADED (was OPTIMAL)"}));
  // One missed answer between good ones is nothing.
  EXPECT_TRUE(Compare(w, Silence(), 3, 7).empty());
  // No daemon-up here, since one miss never got as far as daemon-down; the answer also sets the
  // count back to 0.
  EXPECT_TRUE(Compare(w, Answer({Dg(0, "DEGRADED")}, {}), 3, 8).empty());
  EXPECT_EQ(w.unanswered, 0);
}

TEST(EventdWatchTest, APartThatCouldNotBeReadIsComparedNextTime) {
  Watched w;
  Compare(w, Answer({Dg(0, "OPTIMAL")}, {Pd(0, "ONLINE")}), 2, 1);
  Reading partial = Answer({}, {Pd(0, "ONLINE")});
  // An unset part means "could not be read", unlike an empty list, which would say that there are
  // no drive groups.
  partial.drive_groups.reset();
  partial.events.reset();
  EXPECT_TRUE(Compare(w, partial, 2, 2).empty());
  // The state from time 1 outlived the partial reading, hence "was OPTIMAL".
  EXPECT_EQ(Lines(Compare(w, Answer({Dg(0, "FAILED")}, {Pd(0, "ONLINE")}), 2, 3)),
            (std::vector<std::string>{"dg-state CRITICAL DG0 is FAILED (was OPTIMAL)"}));
}

TEST(EventdWatchTest, EventsCarryTheirOwnTimeIdAndComponent) {
  Watched w;
  // The first listing only sets the starting point for events, so an empty one comes first to make
  // event 7 count as new.
  Compare(w, Answer({}, {}), 2, 1);
  Reading r = Answer({}, {});
  monitor::Event e;
  e.id = 7;
  e.epoch = 1800000000;
  e.severity = "UNKNOWN";
  e.event_type = 2004;
  e.message = "[2027-01-03 10:00:00 +0000 UTC][UNKNOWN] DG2/VD1 is gone";
  r.events = std::vector<monitor::Event>{e};
  const auto told = Compare(w, r, 2, 5);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].cls, Class::kEvent);
  EXPECT_EQ(told[0].severity, Severity::kWarning);  // a severity with no name is told
  EXPECT_EQ(told[0].message, "DG2/VD1 is gone");
  EXPECT_EQ(told[0].component, "DG2/VD1");
  EXPECT_EQ(told[0].event_id, 7u);
  // The event's own epoch, not the poll time 5 passed to Compare.
  EXPECT_EQ(told[0].time, 1800000000);
}

TEST(EventdWatchTest, EventComponentsAndTexts) {
  // The first drive or group named in the text wins, so PD3 comes before DG0, and a VD keeps its
  // group. A name must start a word and end in digits, which rules out XPD3 and PDx; the event
  // type is then used instead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PD3 (nqn.x) of DG0 marked offline", "PD3"},
      {"Rebuild of DG1 started", "DG1"},
      {"Virtual drive DG0/VD12 (1 GB) created", "DG0/VD12"},
      {"KAVRO service 1.0 started", "type 9001"},
      {"XPD3 and PDx", "type 9001"},
  };
  for (const auto& [text, component] : cases) {
    EXPECT_EQ(EventComponent(text, 9001), component) << text;
  }
  EXPECT_EQ(EventText("[2027-01-03 10:00:00 +0000 UTC][INFO] DG0 is OPTIMAL"), "DG0 is OPTIMAL");
  EXPECT_EQ(EventText("[2027-01-03 10:00:00 +0000 UTC][INFO] "), "");
  EXPECT_EQ(EventText("no brackets"), "no brackets");
  // These are the syslog levels that the systemd journal reads from the start of a line: 2 is
  // critical and 4 is warning.
  EXPECT_EQ(JournalPrefix(Severity::kFatal), "<2>");
  EXPECT_EQ(JournalPrefix(Severity::kWarning), "<4>");
  EXPECT_EQ(ParseSeverity("critical"), Severity::kCritical);
  // Only full names are accepted, so an abbreviation yields no value.
  EXPECT_EQ(ParseSeverity("warn"), std::nullopt);
}

}  // namespace
}  // namespace eventd
