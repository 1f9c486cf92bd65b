// What kavro-eventd tells: one notification per event of the daemon's log,
// per change of a drive group's or physical drive's state, per change of the
// daemon's reachability, and the test notification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace eventd {

// The event log's severities, in increasing order.
enum class Severity { kInfo = 0, kWarning, kError, kCritical, kFatal };

std::string_view SeverityName(Severity severity);  // "INFO" ... "FATAL"
// The case of word does not matter; nullopt for any other word.
std::optional<Severity> ParseSeverity(std::string_view word);
// A severity of the daemon's log as kavroctl names it; a name it has no
// number for ("UNKNOWN") counts as WARNING, so it is told and mailed.
Severity EventSeverity(std::string_view name);
// The sd-daemon prefix that gives a line on standard error its journal
// priority: "<6>" for INFO, "<4>" WARNING, "<3>" ERROR, "<2>" CRITICAL and FATAL.
std::string_view JournalPrefix(Severity severity);

enum class Class { kEvent, kDriveGroupState, kPhysicalDriveState, kDaemonDown, kDaemonUp, kTest };
std::string_view ClassName(Class cls);  // "event", "dg-state", "pd-state", ...

struct Notification {
  Class cls = Class::kEvent;
  Severity severity = Severity::kInfo;
  int64_t time = 0;  // Unix seconds: the event's own time, else when it was seen
  std::string message;
  // What it is about, for mail subjects and the mail rate limit: "DG0",
  // "PD3", "daemon", "test", or for an event see EventComponent.
  std::string component;
  std::optional<uint64_t> event_id;  // class event
  std::optional<int64_t> dg_id;      // class dg-state
  std::optional<int64_t> pd_id;      // class pd-state
  std::string state;                 // the state classes
  std::string previous_state;        // the state classes; empty when first seen
};

// The text of an event's printed line without its leading "[time][SEVERITY] ".
std::string_view EventText(std::string_view line);

// The component of an event: the first PD, DG or VD its text names
// ("PD3", "DG0", "DG0/VD1"), else its type ("type 9001").
std::string EventComponent(std::string_view text, uint64_t event_type);

}  // namespace eventd
