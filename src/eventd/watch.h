// One poll's comparison: what the daemon answered against what was known
// before, giving the notifications to tell and the state to keep.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "eventd/event_cursor.h"
#include "eventd/notification.h"
#include "monitor/records.h"

namespace eventd {

// What one poll read. A part is nullopt when its command failed (the daemon
// answered, but not that call): that part is compared again next time.
struct Reading {
  bool answered = false;
  std::string why_not;  // when not answered
  std::optional<std::vector<monitor::PhysicalDrive>> physical_drives;
  std::optional<std::vector<monitor::DriveGroup>> drive_groups;
  std::optional<std::vector<monitor::Event>> events;  // listed from ListFrom(cursor)
};

// State words by component ID.
using States = std::map<int64_t, std::string>;

// What is known between polls (and saved in the state directory).
struct Watched {
  EventCursor cursor;
  std::optional<States> drive_groups;  // nullopt until first read
  std::optional<States> physical_drives;
  int unanswered = 0;  // polls in a row without an answer
  bool down_told = false;
};

// The state a DG or PD is compared by: kavroctl's word without the
// consistency-check mark for a DG; for a PD under rebuild the word and its
// status, "REBUILD (failed)".
std::string DriveGroupState(const monitor::DriveGroup& dg);
std::string PhysicalDriveState(const monitor::PhysicalDrive& pd);

// How bad a state is. A component first seen (at the first start, or newly
// created) is told only when its state is WARNING or worse.
Severity DriveGroupSeverity(const std::string& state);
Severity PhysicalDriveSeverity(const std::string& state);

// Compares the reading with what was known and updates it. Notifications
// come in this order: daemon-up, the new events in log order, the DGs that
// changed by ID, the PDs by ID; or daemon-down alone. now stamps all but the
// events.
std::vector<Notification> Compare(Watched& watched, const Reading& reading, int down_after,
                                  int64_t now);

}  // namespace eventd
