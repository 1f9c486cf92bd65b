/*
 * Tells which events of a listing have not been seen before, by remembering the id, epoch and
 * content digest of recent ones. For one poll, ListFrom gives the epoch to list from, NewEvents
 * compares the listing with the old cursor, and Advance makes the cursor for the next poll;
 * advancing first would make the new events look seen.
 */
#include "eventd/event_cursor.h"

#include <algorithm>
#include <string_view>

namespace eventd {
namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

void Mix(uint64_t& hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  hash ^= 0xff;  // a separator no text byte sequence can fake
  hash *= kFnvPrime;
}

// "[time][SEVERITY] text" without the time.
std::string_view WithoutTime(std::string_view message) {
  const size_t mark = message.find("][");
  return message.starts_with('[') && mark != std::string_view::npos ? message.substr(mark + 1)
                                                                    : message;
}

SeenEvent Identity(const monitor::Event& e) { return {e.id, e.epoch, EventDigest(e)}; }

}  // namespace

uint64_t EventDigest(const monitor::Event& event) {
  uint64_t hash = kFnvOffset;
  Mix(hash, event.severity);
  Mix(hash, std::to_string(event.event_type));
  Mix(hash, std::to_string(event.message_version));
  // The message's time does not count: "[t1][INFO] x" and "[t2][INFO] x" both go in as "[INFO] x".
  Mix(hash, WithoutTime(event.message));
  return hash;
}

uint64_t ListFrom(const EventCursor& cursor) {
  if (!cursor.valid) return 0;
  return cursor.last_epoch > kSlack ? cursor.last_epoch - kSlack : 0;
}

std::vector<const monitor::Event*> NewEvents(const EventCursor& cursor,
                                             const std::vector<monitor::Event>& listing) {
  std::vector<const monitor::Event*> out;
  // Without a valid cursor nothing counts as new; the first listing only gives Advance its
  // starting point.
  if (!cursor.valid) return out;
  std::vector<SeenEvent> seen = cursor.seen;
  std::sort(seen.begin(), seen.end());
  for (const monitor::Event& e : listing) {
    // The pointers lead into listing, which must outlive the result.
    if (!std::binary_search(seen.begin(), seen.end(), Identity(e))) out.push_back(&e);
  }
  return out;
}

EventCursor Advance(const EventCursor& cursor, const std::vector<monitor::Event>& listing) {
  EventCursor next;
  next.valid = true;
  next.last_epoch = cursor.valid ? cursor.last_epoch : 0;
  for (const monitor::Event& e : listing) next.last_epoch = std::max(next.last_epoch, e.epoch);
  // Every event the next listing can hold and has been seen: those of this
  // listing (what it no longer holds was pruned from the log).
  const uint64_t from = next.last_epoch > kSlack ? next.last_epoch - kSlack : 0;
  // The window starts where ListFrom will start for next; if it were narrower, an event listed
  // again would count as new twice.
  for (const monitor::Event& e : listing) {
    if (e.epoch >= from) next.seen.push_back(Identity(e));
  }
  return next;
}

}  // namespace eventd
