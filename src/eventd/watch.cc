/*
 * Turns one reading of the daemon into notifications and updates the record the next reading is
 * compared with. Compare first settles whether the daemon answered, then takes the events, the
 * drive groups and the physical drives in turn, and replaces the record of a part only when that
 * part was read. Both kinds of component go through CompareStates, which compares state strings by
 * ID. The caller must pass the same Watched from poll to poll, since the count of missed polls and
 * the event cursor live there too.
 */
#include "eventd/watch.h"

#include "monitor/state_sets.h"

namespace eventd {
namespace {

// What differs between the two kinds, so that CompareStates can serve both.
struct Kind {
  Class cls;
  const char* prefix;  // "DG", "PD"
  Severity (*severity)(const std::string&);
};

constexpr Kind kDriveGroup = {Class::kDriveGroupState, "DG", DriveGroupSeverity};
constexpr Kind kPhysicalDrive = {Class::kPhysicalDriveState, "PD", PhysicalDriveSeverity};

// The changes from before to now, appended to out; before is nullopt when
// nothing was known yet.
void CompareStates(const Kind& kind, const std::optional<States>& before, const States& now,
                   int64_t time, std::vector<Notification>& out) {
  // Only IDs present now are visited: a component that vanished gives no notification, and one
  // that comes back later counts as first seen.
  for (const auto& [id, state] : now) {
    // Stays empty both when nothing was known at all and when just this ID is new.
    std::string previous;
    if (before) {
      if (auto it = before->find(id); it != before->end()) previous = it->second;
    }
    if (previous == state) continue;
    const Severity severity = kind.severity(state);
    // This filter is for first sightings only. A known component is told at any severity, so
    // DEGRADED to OPTIMAL is reported as info. The comparison relies on Severity being ordered
    // from mild to grave.
    if (previous.empty() && severity < Severity::kWarning) continue;
    Notification n;
    n.cls = kind.cls;
    n.severity = severity;
    n.time = time;
    n.component = kind.prefix + std::to_string(id);
    n.message = n.component + " is " + state;
    // For example "DG2 is DEGRADED (was OPTIMAL)".
    if (!previous.empty()) n.message += " (was " + previous + ")";
    (kind.cls == Class::kDriveGroupState ? n.dg_id : n.pd_id) = id;
    n.state = state;
    n.previous_state = previous;
    out.push_back(std::move(n));
  }
}

Notification Daemon(Class cls, Severity severity, std::string message, int64_t time) {
  Notification n;
  n.cls = cls;
  n.severity = severity;
  n.time = time;
  n.component = "daemon";
  n.message = std::move(message);
  return n;
}

}  // namespace

std::string DriveGroupState(const monitor::DriveGroup& dg) {
  return monitor::SplitDriveGroupState(dg.state).word;
}

std::string PhysicalDriveState(const monitor::PhysicalDrive& pd) {
  // The status is part of the compared string, so a rebuild going from pending to failed counts as
  // a change although the word REBUILD stays.
  if (pd.state == "REBUILD" && !pd.status.empty()) return pd.state + " (" + pd.status + ")";
  return pd.state;
}

Severity DriveGroupSeverity(const std::string& state) {
  if (state == "OPTIMAL" || state == "INIT" || state == "RESYNC") return Severity::kInfo;
  if (state == "DEGRADED") return Severity::kError;
  if (state == "FAILED" || state == "RESCUE" || state == "OFFLINE") return Severity::kCritical;
  return Severity::kWarning;  // RECOVERY, REBUILD, PARTIALLY_DEGRADED, a word not known here
}

// Matches the exact strings PhysicalDriveState builds; a REBUILD with a status not listed here
// ends as a warning.
Severity PhysicalDriveSeverity(const std::string& state) {
  if (state == "ONLINE" || state == "HOTSPARE" || state == "UNCONFIGURED_GOOD" ||
      state == "REBUILD (in-progress)" || state == "REBUILD (pending)" || state == "REBUILD") {
    return Severity::kInfo;
  }
  if (state == "FAILED" || state == "MISSING" || state == "UNCONFIGURED_BAD" ||
      state == "REBUILD (failed)") {
    return Severity::kError;
  }
  return Severity::kWarning;  // OFFLINE, a word not known here
}

std::vector<Notification> Compare(Watched& watched, const Reading& reading, int down_after,
                                  int64_t now) {
  std::vector<Notification> out;
  if (!reading.answered) {
    // With down_after 3, polls one and two stay silent, the third tells, and down_told keeps later
    // ones silent. The test is >= and not ==, so a limit lowered below the count by a reload still
    // takes effect at the next missed poll.
    if (++watched.unanswered >= down_after && !watched.down_told) {
      watched.down_told = true;
      out.push_back(Daemon(Class::kDaemonDown, Severity::kCritical,
                           "the daemon has not answered " + std::to_string(watched.unanswered) +
                               " polls in a row: " + reading.why_not,
                           now));
    }
    return out;
  }
  // Must run before down_told is cleared below. A gap too short to have been told ends without a
  // notification.
  if (watched.down_told) {
    out.push_back(Daemon(Class::kDaemonUp, Severity::kInfo, "the daemon answers again", now));
  }
  watched.unanswered = 0;
  watched.down_told = false;

  if (reading.events) {
    for (const monitor::Event* e : NewEvents(watched.cursor, *reading.events)) {
      Notification n;
      n.cls = Class::kEvent;
      n.severity = EventSeverity(e->severity);
      n.time = static_cast<int64_t>(e->epoch);
      n.message = std::string(EventText(e->message));
      // Derived from the text before the fallback below replaces an empty message.
      n.component = EventComponent(n.message, e->event_type);
      // A type the catalogue has no text for still says what it is.
      if (n.message.empty()) n.message = "event type " + std::to_string(e->event_type);
      n.event_id = e->id;
      out.push_back(std::move(n));
    }
    // Moved only after the loop, because NewEvents picks the events by the old cursor.
    watched.cursor = Advance(watched.cursor, *reading.events);
  }
  if (reading.drive_groups) {
    // Keyed by ID, which gives the notifications their order. The map replaces the old one only
    // after the comparison has used that.
    States now_states;
    for (const auto& dg : *reading.drive_groups) now_states[dg.dg_id] = DriveGroupState(dg);
    CompareStates(kDriveGroup, watched.drive_groups, now_states, now, out);
    watched.drive_groups = std::move(now_states);
  }
  if (reading.physical_drives) {
    States now_states;
    for (const auto& pd : *reading.physical_drives) now_states[pd.pd_id] = PhysicalDriveState(pd);
    CompareStates(kPhysicalDrive, watched.physical_drives, now_states, now, out);
    watched.physical_drives = std::move(now_states);
  }
  return out;
}

}  // namespace eventd
