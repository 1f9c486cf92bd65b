// Which entries of the daemon's event log have been told.
//
// An event's ID alone does not identify it: the daemon numbers its log
// from the greatest ID it holds when it starts, so after the log was pruned
// to nothing (`kavroctl delete event -e 0`) and the daemon restarted, IDs
// start again from 1. An event is therefore known by its ID, its time and a
// digest of what it says. The cursor remembers the newest time seen and
// every event seen within kSlack seconds before it; the next listing starts
// kSlack before that time, so an event whose time is older than the newest
// one told (a clock stepped back, events of one second listed in two polls)
// is still found, and one seen before is recognised whatever IDs do.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "monitor/records.h"

namespace eventd {

inline constexpr uint64_t kSlack = 3600;

struct SeenEvent {
  uint64_t id = 0;
  uint64_t epoch = 0;
  uint64_t digest = 0;
  auto operator<=>(const SeenEvent&) const = default;
};

struct EventCursor {
  bool valid = false;           // false until the first listing
  uint64_t last_epoch = 0;      // the newest event time seen
  std::vector<SeenEvent> seen;  // the events seen at last_epoch - kSlack or later
};

// The severity, type, version and text of an event (without the time the
// client renders in the local zone, which may change), 64-bit FNV-1a.
uint64_t EventDigest(const monitor::Event& event);

// The first time to list: 0 for a cursor that is not valid.
uint64_t ListFrom(const EventCursor& cursor);

// The events of a listing from ListFrom(cursor) that the cursor has not
// seen, in the listing's order. None for a cursor that is not valid: the
// first listing is the log as it was before this program watched it.
std::vector<const monitor::Event*> NewEvents(const EventCursor& cursor,
                                             const std::vector<monitor::Event>& listing);

// The cursor once every event of the listing has been told.
EventCursor Advance(const EventCursor& cursor, const std::vector<monitor::Event>& listing);

}  // namespace eventd
