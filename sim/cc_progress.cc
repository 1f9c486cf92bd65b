// Consistency-check tasks: sub-tasks one DG after another, errors found on
// dirty DGs, the schedule.
#include <algorithm>
#include <ctime>

#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_rules.h"
#include "sim/model_status.h"

namespace sim {

namespace {

// Runs one consistency-check task at a time as a state machine kept in the configuration's
// cur_task. StartCcTask fills it, CcBeginSubtask opens the sub-task at cur_idx or skips it, and
// CcCompleteSubtask and CcCheckHealth close it and move on until CcFinishTask ends the task. A
// sub-task's state is read from its start time, end time and aborted flag. Slots counted from a
// base time decide when CcMaybeSchedule starts a task, and cc_last_scheduled_ holds the last slot
// used so that it does not fire twice.
std::string PolicyName(kvapi::CCPolicy p) {
  switch (p) {
    case kvapi::CCP_STOP_ON_ERROR:
      return "stop_on_error";
    case kvapi::CCP_AUTO_FIX:
      return "auto_fix";
    default:
      return "report only";
  }
}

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
    case kvapi::CCS_MONTHLY: {
      time_t b = static_cast<time_t>(base);
      struct tm tm {};
      localtime_r(&b, &tm);
      // The month may pass 11, and mktime carries the surplus into the year: November is 10, so k
      // = 3 gives 13, which is February of the next year.
      tm.tm_mon += static_cast<int>(k);
      // Lets mktime work out daylight saving for the new date, so a monthly slot keeps its local
      // hour across a clock change.
      tm.tm_isdst = -1;
      return static_cast<int64_t>(mktime(&tm));
    }
    default:
      return 0;
  }
}

// The latest slot at or before now, or 0 when the first is still ahead.
int64_t LatestSlot(kvapi::CCScheduleMode mode, int64_t base, int64_t now) {
  // A base of 0 counts as no schedule. The test also keeps negative differences out of the
  // divisions below.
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
      // No month has more than 31 days, so with one step back this estimate does not overshoot,
      // and the loop walks up from it. At 100 days after the base, 100 / 31 - 1 gives k = 2, and
      // the loop goes on to the last slot not after now.
      k = std::max<int64_t>(0, (now - base) / (31 * 86400) - 1);
      while (Slot(mode, base, k + 1) <= now) ++k;
      break;
    default:
      return 0;
  }
  return Slot(mode, base, k);
}

bool Periodic(kvapi::CCScheduleMode m) { return m >= kvapi::CCS_HOURLY && m <= kvapi::CCS_MONTHLY; }

}  // namespace

bool Model::CcRunningOn(int dg_id) const {
  const kvapi::CCTask& task = config_.cc_conf().cur_task();
  if (!task.running() || task.cur_idx() >= static_cast<uint32_t>(task.sub_tasks_size())) {
    return false;
  }
  const kvapi::CCSubTask& sub = task.sub_tasks(static_cast<int>(task.cur_idx()));
  return sub.dg_id() == static_cast<uint32_t>(dg_id) && sub.started_epoch() != 0 &&
         sub.end_epoch() == 0 && !sub.aborted();
}

// CCP_NONE in a request stands for the configured policy, which may itself be CCP_NONE.
kvapi::CCPolicy Model::EffectivePolicy(kvapi::CCPolicy requested) const {
  return requested != kvapi::CCP_NONE ? requested : config_.cc_conf().policy();
}

// The count comes from the uuid, so a dirty DG gives the same 1 to 7 errors each time: a uuid of
// 10 gives 1 + 10 % 7 = 4. CcTargetPos and CcCompleteSubtask thus agree on whether there are
// errors.
uint32_t Model::CcErrorsFor(const kvapi::DriveGroupConfig& dg) const {
  if (!(dg.flags() & kvapi::DGF_DIRTY)) return 0;
  return 1 + static_cast<uint32_t>(dg.uuid() % 7);
}

// Under stop_on_error a dirty DG runs a third of the way: an end_pos of 3000 gives 1000, and 2
// gives 1 instead of 0. A deleted DG keeps its full end_pos.
uint64_t Model::CcTargetPos(const kvapi::CCSubTask& sub) const {
  auto it = config_.dg_map().find(static_cast<int>(sub.dg_id()));
  if (it == config_.dg_map().end()) return sub.end_pos();
  if (config_.cc_conf().cur_task().policy() == kvapi::CCP_STOP_ON_ERROR &&
      CcErrorsFor(it->second) > 0) {
    return std::max<uint64_t>(1, sub.end_pos() / 3);  // where the first error is met
  }
  return sub.end_pos();
}

// A refusal leaves the previous task's record untouched. An ID without a DG is accepted with uuid
// 0 and end_pos 0, and CcBeginSubtask aborts it when its turn comes.
grpc::Status Model::StartCcTask(const std::vector<int>& dg_ids, kvapi::CCPolicy policy,
                                const std::string& kind) {
  kvapi::CCTask* task = config_.mutable_cc_conf()->mutable_cur_task();
  if (task->running()) return Precondition("A consistency check task is already running");
  if (dg_ids.empty()) return Precondition("No drive group to check");
  kvapi::CCTask fresh;
  fresh.set_running(true);
  fresh.set_started_epoch(static_cast<int64_t>(event_time_));
  fresh.set_policy(policy);
  fresh.set_cur_idx(0);
  std::string list;
  for (int id : dg_ids) {
    const kvapi::DriveGroupConfig* dg = Dg(id);
    kvapi::CCSubTask* sub = fresh.add_sub_tasks();
    sub->set_dg_id(static_cast<uint32_t>(id));
    sub->set_dg_uuid(dg ? dg->uuid() : 0);
    sub->set_end_pos(dg ? MemberBlocks(*dg) * (kBlock / kSector) : 0);
    AppendItem(&list, std::to_string(id));
  }
  *task = fresh;
  // Emitted before the first sub-task is opened, so an abort event from CcBeginSubtask comes after
  // the start event.
  Emit(kEvCcStarted, kvapi::EVS_INFO,
       {{"kind", kind}, {"policy", PolicyName(policy)}, {"dg_ids", list}});
  CcBeginSubtask();
  return grpc::Status::OK;
}

// Leaves a running task either with a sub-task being checked or finished. Calling it while one is
// being checked changes nothing.
void Model::CcBeginSubtask() {
  kvapi::CCTask* task = config_.mutable_cc_conf()->mutable_cur_task();
  const int64_t now = static_cast<int64_t>(event_time_);
  while (task->running() && task->cur_idx() < static_cast<uint32_t>(task->sub_tasks_size())) {
    kvapi::CCSubTask* sub = task->mutable_sub_tasks(static_cast<int>(task->cur_idx()));
    if (sub->started_epoch() != 0 && sub->end_epoch() == 0 && !sub->aborted()) return;  // running
    if (sub->started_epoch() == 0 && !sub->aborted()) {
      const kvapi::DriveGroupConfig* dg = Dg(static_cast<int>(sub->dg_id()));
      std::string reason;
      if (dg == nullptr) {
        reason = "the drive group was deleted";
      } else if (DgState(*dg) != kvapi::DGS_OPTIMAL) {
        // substr(4) drops the DGS_ prefix from the enum name.
        reason = "the drive group is " + kvapi::DriveGroupState_Name(DgState(*dg)).substr(4);
      }
      sub->set_started_epoch(now);
      if (reason.empty()) return;  // checking starts
      sub->set_aborted(true);
      sub->set_end_epoch(now);
      Emit(kEvCcAborted, kvapi::EVS_WARN,
           {{"dg_id", std::to_string(sub->dg_id())}, {"reason", reason}});
    }
    task->set_cur_idx(task->cur_idx() + 1);
  }
  if (task->running()) CcFinishTask(false);
}

// With stopped set there is no closing event and no totals; CcCompleteSubtask has then already
// reported the abort.
void Model::CcFinishTask(bool stopped) {
  kvapi::CCTask* task = config_.mutable_cc_conf()->mutable_cur_task();
  task->set_running(false);
  task->set_end_epoch(static_cast<int64_t>(event_time_));
  // Pulls the index back onto the last sub-task: with 3 sub-tasks it arrives as 3 and is stored as
  // 2.
  if (task->sub_tasks_size() > 0 &&
      task->cur_idx() >= static_cast<uint32_t>(task->sub_tasks_size())) {
    task->set_cur_idx(static_cast<uint32_t>(task->sub_tasks_size() - 1));
  }
  if (stopped) return;
  int checked = 0;
  uint32_t errors = 0;
  for (const kvapi::CCSubTask& s : task->sub_tasks()) {
    if (!s.aborted()) ++checked;
    errors += s.nr_cc_errors();
  }
  Emit(kEvCcDone, kvapi::EVS_INFO,
       {{"checked", std::to_string(checked)}, {"errors", std::to_string(errors)}});
}

void Model::CcCompleteSubtask(kvapi::CCSubTask* sub) {
  kvapi::CCTask* task = config_.mutable_cc_conf()->mutable_cur_task();
  auto* cc_error = config_.mutable_cc_conf()->mutable_dg_cc_error();
  kvapi::DriveGroupConfig* dg = Dg(static_cast<int>(sub->dg_id()));
  const std::string id = std::to_string(sub->dg_id());
  const int64_t now = static_cast<int64_t>(event_time_);
  // Errors are above 0 only when dg exists, which lets the branch below use dg without a test. The
  // count is taken before auto_fix clears the dirty flag, after which CcErrorsFor would give 0.
  uint32_t errors = dg ? CcErrorsFor(*dg) : 0;
  sub->set_end_epoch(now);
  sub->set_nr_cc_errors(errors);
  if (errors > 0) {
    Emit(kEvCcInconsistent, kvapi::EVS_ERROR, {{"dg_id", id}, {"errors", std::to_string(errors)}});
    if (task->policy() == kvapi::CCP_AUTO_FIX) {
      dg->set_flags(dg->flags() & ~static_cast<uint32_t>(kvapi::DGF_DIRTY));
      (*cc_error)[sub->dg_id()] = false;
      Emit(kEvCcRepaired, kvapi::EVS_WARN, {{"dg_id", id}, {"errors", std::to_string(errors)}});
    } else {
      (*cc_error)[sub->dg_id()] = true;
    }
    if (task->policy() == kvapi::CCP_STOP_ON_ERROR) {
      sub->set_aborted(true);
      Emit(kEvCcAborted, kvapi::EVS_WARN,
           {{"dg_id", id}, {"reason", "stopped at the first error (policy stop_on_error)"}});
      // Sub-tasks not yet reached are marked aborted without an end time; those that ended earlier
      // keep their results.
      for (kvapi::CCSubTask& rest : *task->mutable_sub_tasks()) {
        if (rest.end_epoch() == 0 && !rest.aborted()) rest.set_aborted(true);
      }
      CcFinishTask(true);
      return;
    }
  } else {
    (*cc_error)[sub->dg_id()] = false;
  }
  Emit(kEvCcDgDone, kvapi::EVS_INFO, {{"dg_id", id}, {"errors", std::to_string(errors)}});
  task->set_cur_idx(task->cur_idx() + 1);
  CcBeginSubtask();
}

// Aborts the current sub-task when its DG is gone or no longer optimal. The task itself goes on
// with the next DG.
void Model::CcCheckHealth() {
  kvapi::CCTask* task = config_.mutable_cc_conf()->mutable_cur_task();
  if (!task->running()) return;
  if (task->cur_idx() < static_cast<uint32_t>(task->sub_tasks_size())) {
    kvapi::CCSubTask* sub = task->mutable_sub_tasks(static_cast<int>(task->cur_idx()));
    if (sub->started_epoch() != 0 && sub->end_epoch() == 0 && !sub->aborted()) {
      const kvapi::DriveGroupConfig* dg = Dg(static_cast<int>(sub->dg_id()));
      if (dg != nullptr && DgState(*dg) == kvapi::DGS_OPTIMAL) return;
      std::string reason = dg == nullptr ? "the drive group was deleted"
                                         : "the drive group became " +
                                               kvapi::DriveGroupState_Name(DgState(*dg)).substr(4);
      sub->set_aborted(true);
      sub->set_end_epoch(static_cast<int64_t>(event_time_));
      Emit(kEvCcAborted, kvapi::EVS_WARN,
           {{"dg_id", std::to_string(sub->dg_id())}, {"reason", reason}});
      task->set_cur_idx(task->cur_idx() + 1);
    }
  }
  CcBeginSubtask();
}

// For a daily schedule with base 1000 and now 100000, the latest slot is 87400 and the result
// 173800. Continuous mode gives now, or 0 while a task runs.
int64_t Model::CcNextSchedule(double now_d) const {
  const kvapi::CCConfig& cc = config_.cc_conf();
  const int64_t now = static_cast<int64_t>(now_d);
  if (cc.schedule_mode() == kvapi::CCS_CONTINUOUSLY) return cc.cur_task().running() ? 0 : now;
  if (!Periodic(cc.schedule_mode())) return 0;
  int64_t base = static_cast<int64_t>(cc.base_epoch());
  if (base > now) return base;
  int64_t latest = LatestSlot(cc.schedule_mode(), base, now);
  // The slot after the latest one.
  for (int64_t k = 0; k < 100000; ++k) {
    int64_t s = Slot(cc.schedule_mode(), latest, k + 1);
    if (s > now) return s;
  }
  return 0;
}

// Counts the latest past slot as used: hourly from 1000, a reset at 9000 stores 8200, so 11800 is
// the next to fire.
void Model::CcResetSchedule(double now_d) {
  const kvapi::CCConfig& cc = config_.cc_conf();
  cc_last_scheduled_ = Periodic(cc.schedule_mode())
                           ? LatestSlot(cc.schedule_mode(), static_cast<int64_t>(cc.base_epoch()),
                                        static_cast<int64_t>(now_d))
                           : 0;
}

// Only looks ahead; CcMaybeSchedule marks the slot as used. An unused slot from before the
// interval, such as one passed while a task ran, is due at from.
double Model::CcDueTime(double from, double to) const {
  const kvapi::CCConfig& cc = config_.cc_conf();
  if (cc.cur_task().running()) return -1;
  if (cc.schedule_mode() == kvapi::CCS_CONTINUOUSLY) return from;
  if (!Periodic(cc.schedule_mode())) return -1;
  int64_t slot = LatestSlot(cc.schedule_mode(), static_cast<int64_t>(cc.base_epoch()),
                            static_cast<int64_t>(to));
  if (slot == 0 || slot <= cc_last_scheduled_) return -1;
  return std::max(from, static_cast<double>(slot));
}

void Model::CcMaybeSchedule(double now_d) {
  const kvapi::CCConfig& cc = config_.cc_conf();
  // Returns before the slot is marked, so a slot met during a task still fires afterwards. If
  // several have passed by then, only the latest one does.
  if (cc.cur_task().running()) return;
  const int64_t now = static_cast<int64_t>(now_d);
  std::string kind;
  if (cc.schedule_mode() == kvapi::CCS_CONTINUOUSLY) {
    kind = "continuous";
  } else if (Periodic(cc.schedule_mode())) {
    int64_t slot = LatestSlot(cc.schedule_mode(), static_cast<int64_t>(cc.base_epoch()), now);
    if (slot == 0 || slot <= cc_last_scheduled_) return;
    // Marked before the DGs are picked, so a slot that finds nothing to check is used up and not
    // tried again.
    cc_last_scheduled_ = slot;
    kind = "scheduled";
  } else {
    return;
  }
  std::vector<int> ids;
  for (int id : DgIds()) {
    bool excluded = false;
    for (uint32_t e : cc.excluded_dgs()) excluded |= e == static_cast<uint32_t>(id);
    const kvapi::DriveGroupConfig* dg = Dg(id);
    // A DG that is not optimal is left out here, since CcBeginSubtask would abort it at once.
    if (!excluded && dg->mode() != kvapi::DGM_RAID0 && DgState(*dg) == kvapi::DGS_OPTIMAL) {
      ids.push_back(id);
    }
  }
  if (ids.empty()) return;
  StartCcTask(ids, cc.policy(), kind);
}

}  // namespace sim
