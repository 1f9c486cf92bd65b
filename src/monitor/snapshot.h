// One reading of the daemon's state through kavroctl, as the metrics and the
// check see it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/records.h"

namespace monitor {

struct Snapshot {
  bool up = false;         // the daemon answered, in time
  bool timed_out = false;  // a kavroctl run was still going at the deadline
  // Each part is nullopt when it was not read or its command failed; the
  // reason is in errors.
  std::optional<std::vector<PhysicalDrive>> physical_drives;
  std::optional<std::vector<DriveGroup>> drive_groups;
  std::optional<std::vector<VirtualDrive>> virtual_drives;
  std::optional<ConsistencyCheck> consistency_check;
  std::optional<EventCounts> events;
  // The SMART logs of the PDs that have one, by PD ID order.
  std::optional<std::vector<DriveHealth>> health;
  std::vector<std::string> errors;  // one line per failed part
};

}  // namespace monitor
