// check_kavro's verdict: the worst state of any drive group or physical
// drive as one status line with performance data, in the conventions of
// Nagios-style monitoring plugins.
#pragma once

#include <string>
#include <string_view>

#include "monitor/snapshot.h"
#include "monitor/state_sets.h"
#include "monitor/thresholds.h"

namespace monitor {

// The plugin exit statuses.
enum class Status { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// The worse of a and b: CRITICAL, then WARNING, then UNKNOWN, then OK.
Status Worse(Status a, Status b);
std::string_view StatusName(Status status);

// Redundancy gone or data unreachable is CRITICAL; redundancy reduced or
// being restored is WARNING (see README).
Status DriveGroupStatus(const DriveGroupStateText& state);
// A lost member is WARNING: its drive group's own state says how much
// redundancy is left.
Status PhysicalDriveStatus(std::string_view state);

struct Verdict {
  Status status = Status::kUnknown;
  std::string line;  // without the line break
};

// Drive health: a critical-warning bit set is WARNING; wear (percentage
// used) and temperature are judged by the -w and -c ranges, when given.
struct Thresholds {
  HealthThresholds warning;
  HealthThresholds critical;
};

Verdict Judge(const Snapshot& snapshot, const Thresholds& thresholds = {});

// The verdict when there is no snapshot (kavroctl missing, bad arguments).
Verdict Unknown(std::string_view reason);

}  // namespace monitor
