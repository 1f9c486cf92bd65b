// The consistency check's schedule: hourly, daily and weekly slots from the
// base time, calendar months in local time, or continuously.
#include <algorithm>
#include <ctime>

#include "sim/checks/checks.h"

namespace sim {

namespace {

// Slot k of a schedule: base + k periods (calendar months for monthly, in
// local time).
int64_t Slot(kvapi::CCScheduleMode mode, int64_t base, int64_t k) {
  switch (mode) {
    case kvapi::CCS_HOURLY:
      return base + k * 3600;
    case kvapi::CCS_DAILY:
      return base + k * 86400;
    case kvapi::CCS_WEEKLY:
      return base + k * 604800;
    // mktime normalises an out-of-range month, so a November base (tm_mon 10) with k = 3 gives
    // month 13, which is February of the next year. A day the target month lacks rolls forward: 31
    // January plus one month becomes 3 March in a common year.
    case kvapi::CCS_MONTHLY: {
      auto b = static_cast<time_t>(base);
      struct tm tm {};
      localtime_r(&b, &tm);
      tm.tm_mon += static_cast<int>(k);
      // Lets mktime work out daylight saving for the new date; keeping the base's flag would shift
      // the local hour across a clock change.
      tm.tm_isdst = -1;
      return static_cast<int64_t>(mktime(&tm));
    }
    default:
      return 0;
  }
}

// The latest slot at or before now, or 0 when the first is still ahead.
int64_t LatestSlot(kvapi::CCScheduleMode mode, int64_t base, int64_t now) {
  // Zero doubles as "no slot", so callers test for it before comparing times. A base of zero or
  // less counts as no schedule at all.
  if (base <= 0 || now < base) return 0;
  int64_t k = 0;
  switch (mode) {
    case kvapi::CCS_HOURLY:
      k = (now - base) / 3600;
      break;
    case kvapi::CCS_DAILY:
      k = (now - base) / 86400;
      break;
    case kvapi::CCS_WEEKLY:
      k = (now - base) / 604800;
      break;
    case kvapi::CCS_MONTHLY:
      // No month is longer than 31 days, so this estimate starts at or below the right k and the
      // loop only has to climb. With 100 days elapsed, 100 / 31 - 1 gives 2, and the loop moves on
      // to 3 if that slot has passed.
      k = std::max<int64_t>(0, (now - base) / (int64_t{31} * 86400) - 1);
      while (Slot(mode, base, k + 1) <= now) ++k;
      break;
    default:
      return 0;
  }
  return Slot(mode, base, k);
}

// The range test needs the hourly to monthly enum values to be contiguous.
bool Periodic(kvapi::CCScheduleMode m) { return m >= kvapi::CCS_HOURLY && m <= kvapi::CCS_MONTHLY; }

}  // namespace

// Returns 0 when no next start can be named: checks are off, or a continuous check is already
// running.
int64_t Checks::NextSchedule(double now_d) const {
  const kvapi::CCConfig& cc = config_->cc_conf();
  const auto now = static_cast<int64_t>(now_d);
  if (cc.schedule_mode() == kvapi::CCS_CONTINUOUSLY) return cc.cur_task().running() ? 0 : now;
  if (!Periodic(cc.schedule_mode())) return 0;
  auto base = static_cast<int64_t>(cc.base_epoch());
  if (base > now) return base;
  int64_t latest = LatestSlot(cc.schedule_mode(), base, now);
  // The slot after the latest one.
  for (int64_t k = 0; k < 100000; ++k) {
    // For a daily schedule 2.5 days after its base, latest is base + 2 days and the first
    // candidate, base + 3 days, is already in the future.
    int64_t s = Slot(cc.schedule_mode(), latest, k + 1);
    if (s > now) return s;
  }
  return 0;
}

// Marks the slot already reached as handled, so that MaybeSchedule waits for the following one.
// With an hourly base of 1000 and now at 9000, 8200 is recorded and the next start is due at
// 11800.
void Checks::ResetSchedule(double now_d) {
  const kvapi::CCConfig& cc = config_->cc_conf();
  last_scheduled_ = Periodic(cc.schedule_mode())
                        ? LatestSlot(cc.schedule_mode(), static_cast<int64_t>(cc.base_epoch()),
                                     static_cast<int64_t>(now_d))
                        : 0;
}

// Finds when a check falls due in the span from..to, or -1 for none. It changes nothing;
// MaybeSchedule does the starting.
double Checks::DueTime(double from, double to) const {
  const kvapi::CCConfig& cc = config_->cc_conf();
  if (cc.cur_task().running()) return -1;
  if (cc.schedule_mode() == kvapi::CCS_CONTINUOUSLY) return from;
  if (!Periodic(cc.schedule_mode())) return -1;
  int64_t slot = LatestSlot(cc.schedule_mode(), static_cast<int64_t>(cc.base_epoch()),
                            static_cast<int64_t>(to));
  if (slot == 0 || slot <= last_scheduled_) return -1;
  // The slot may lie before the span, for instance when it passed during an earlier task; it is
  // then due at once.
  return std::max(from, static_cast<double>(slot));
}

void Checks::MaybeSchedule(double now_d) {
  const kvapi::CCConfig& cc = config_->cc_conf();
  // Returning before last_scheduled_ moves keeps a slot that passes during a task pending until
  // the task ends.
  if (cc.cur_task().running()) return;
  const auto now = static_cast<int64_t>(now_d);
  std::string kind;
  if (cc.schedule_mode() == kvapi::CCS_CONTINUOUSLY) {
    kind = "continuous";
  } else if (Periodic(cc.schedule_mode())) {
    int64_t slot = LatestSlot(cc.schedule_mode(), static_cast<int64_t>(cc.base_epoch()), now);
    if (slot == 0 || slot <= last_scheduled_) return;
    // The slot is used up even if no group qualifies below, so it is not tried again on the next
    // call.
    last_scheduled_ = slot;
    kind = "scheduled";
  } else {
    return;
  }
  std::vector<int> ids;
  for (int id : groups_->Ids()) {
    const kvapi::DriveGroupConfig* dg = groups_->Dg(id);
    // RAID0 has no redundancy to compare, and a group that is not optimal would be aborted by
    // BeginSubtask.
    if (!Excluded(id) && dg->mode() != kvapi::DGM_RAID0 &&
        groups_->State(*dg) == kvapi::DGS_OPTIMAL) {
      ids.push_back(id);
    }
  }
  if (ids.empty()) return;
  // StartTask refuses a running task or an empty list, and both were ruled out above.
  StartTask(ids, cc.policy(), kind);
}

}  // namespace sim
