// Consistency-check tasks: sub-tasks one DG after another, the errors found
// on dirty DGs, and what the rest of the model asks of the check.
#include <algorithm>

#include "sim/checks/checks.h"
#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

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

}  // namespace

void Checks::SetDefaults() {
  config_->mutable_cc_conf()->set_schedule_mode(kvapi::CCS_OFF);
  config_->mutable_cc_conf()->set_policy(kvapi::CCP_STOP_ON_ERROR);
}

// A sub-task's stage is read from its fields: started_epoch 0 means waiting, started without an
// end means checking, and an end epoch or the aborted flag means over. The index is tested first
// because cur_idx may equal the number of sub-tasks.
bool Checks::RunningOn(int dg_id) const {
  const kvapi::CCTask& task = config_->cc_conf().cur_task();
  if (!task.running() || task.cur_idx() >= static_cast<uint32_t>(task.sub_tasks_size())) {
    return false;
  }
  const kvapi::CCSubTask& sub = task.sub_tasks(static_cast<int>(task.cur_idx()));
  return sub.dg_id() == static_cast<uint32_t>(dg_id) && sub.started_epoch() != 0 &&
         sub.end_epoch() == 0 && !sub.aborted();
}

bool Checks::Excluded(int dg_id) const {
  bool excluded = false;
  for (uint32_t e : config_->cc_conf().excluded_dgs())
    excluded |= e == static_cast<uint32_t>(dg_id);
  return excluded;
}

bool Checks::ErrorOn(int dg_id) const {
  // find leaves the map as it is; a group with no entry counts as having no error.
  auto it = config_->cc_conf().dg_cc_error().find(static_cast<uint32_t>(dg_id));
  return it != config_->cc_conf().dg_cc_error().end() && it->second;
}

void Checks::ForgetGroup(uint32_t dg_id) {
  auto* excluded = config_->mutable_cc_conf()->mutable_excluded_dgs();
  // Walking backwards keeps the indexes still to be visited valid after an erase, and also removes
  // duplicate entries.
  for (int i = excluded->size() - 1; i >= 0; --i) {
    if (excluded->Get(i) == dg_id) excluded->erase(excluded->begin() + i);
  }
  config_->mutable_cc_conf()->mutable_dg_cc_error()->erase(dg_id);
}

// Applies the same test as RunningOn but hands out the sub-task itself for updating, or nullptr
// when none is being checked. The pointer goes into the current task, so it must not be kept
// across StartTask, which replaces that task.
kvapi::CCSubTask* Checks::Checking() {
  kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
  if (!task->running() || task->cur_idx() >= static_cast<uint32_t>(task->sub_tasks_size())) {
    return nullptr;
  }
  kvapi::CCSubTask* sub = task->mutable_sub_tasks(static_cast<int>(task->cur_idx()));
  if (sub->started_epoch() == 0 || sub->end_epoch() != 0 || sub->aborted()) return nullptr;
  return sub;
}

// CCP_NONE in a request means the configured policy applies.
kvapi::CCPolicy Checks::EffectivePolicy(kvapi::CCPolicy requested) const {
  return requested != kvapi::CCP_NONE ? requested : config_->cc_conf().policy();
}

// The count depends only on the dirty flag and the UUID, so TargetPos and CompleteSubtask agree on
// it. A dirty group has 1 to 7 errors: a UUID of 16 gives 1 + 16 % 7 = 3.
uint32_t Checks::ErrorsFor(const kvapi::DriveGroupConfig& dg) const {
  if (!(dg.flags() & kvapi::DGF_DIRTY)) return 0;
  return 1 + static_cast<uint32_t>(dg.uuid() % 7);
}

// Gives the position at which the sub-task counts as done. Under stop_on_error a dirty group with
// end_pos 3000 ends at 1000. The lower bound of 1 keeps the target above zero for very small
// groups.
uint64_t Checks::TargetPos(const kvapi::CCSubTask& sub) const {
  const kvapi::DriveGroupConfig* dg = groups_->Dg(static_cast<int>(sub.dg_id()));
  if (dg == nullptr) return sub.end_pos();
  if (config_->cc_conf().cur_task().policy() == kvapi::CCP_STOP_ON_ERROR && ErrorsFor(*dg) > 0) {
    return std::max<uint64_t>(1, sub.end_pos() / 3);  // where the first error is met
  }
  return sub.end_pos();
}

// Builds the new task aside and then overwrites the previous one, whose results are lost. The
// policy is stored as passed: CCP_NONE is not resolved here, which is what EffectivePolicy is for.
// OK means the task was accepted, even if every sub-task is aborted straight away.
grpc::Status Checks::StartTask(const std::vector<int>& dg_ids, kvapi::CCPolicy policy,
                               const std::string& kind) {
  kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
  if (task->running()) return Precondition("A consistency check task is already running");
  if (dg_ids.empty()) return Precondition("No drive group to check");
  kvapi::CCTask fresh;
  fresh.set_running(true);
  fresh.set_started_epoch(static_cast<int64_t>(journal_->Time()));
  fresh.set_policy(policy);
  fresh.set_cur_idx(0);
  std::string list;
  for (int id : dg_ids) {
    const kvapi::DriveGroupConfig* dg = groups_->Dg(id);
    kvapi::CCSubTask* sub = fresh.add_sub_tasks();
    sub->set_dg_id(static_cast<uint32_t>(id));
    sub->set_dg_uuid(dg ? dg->uuid() : 0);
    // Member blocks become sectors, the unit of positions; if a sector has 512 bytes, 10 blocks
    // make 80 sectors.
    sub->set_end_pos(dg ? groups_->MemberBlocks(*dg) * (kBlock / kSector) : 0);
    AppendItem(&list, std::to_string(id));
  }
  *task = fresh;
  // Logged before BeginSubtask, which may abort groups or even finish the task, so that the start
  // comes first in the log.
  journal_->Emit(kEvCcStarted, kvapi::EVS_INFO,
                 {{"kind", kind}, {"policy", PolicyName(policy)}, {"dg_ids", list}});
  BeginSubtask();
  return grpc::Status::OK;
}

// Moves cur_idx to the next group that can be checked and starts it, aborting those that cannot on
// the way. Calling it while a sub-task is being checked changes nothing.
void Checks::BeginSubtask() {
  kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
  const auto now = static_cast<int64_t>(journal_->Time());
  while (task->running() && task->cur_idx() < static_cast<uint32_t>(task->sub_tasks_size())) {
    kvapi::CCSubTask* sub = task->mutable_sub_tasks(static_cast<int>(task->cur_idx()));
    if (sub->started_epoch() != 0 && sub->end_epoch() == 0 && !sub->aborted()) return;  // running
    if (sub->started_epoch() == 0 && !sub->aborted()) {
      const kvapi::DriveGroupConfig* dg = groups_->Dg(static_cast<int>(sub->dg_id()));
      std::string reason;
      if (dg == nullptr) {
        reason = "the drive group was deleted";
      } else if (groups_->State(*dg) != kvapi::DGS_OPTIMAL) {
        // substr(4) drops the "DGS_" prefix of the enum name, so DGS_OPTIMAL would read OPTIMAL.
        reason = "the drive group is " + kvapi::DriveGroupState_Name(groups_->State(*dg)).substr(4);
      }
      // Set before the reason is looked at, so a group aborted here has equal start and end
      // epochs.
      sub->set_started_epoch(now);
      if (reason.empty()) return;  // checking starts
      sub->set_aborted(true);
      sub->set_end_epoch(now);
      journal_->Emit(kEvCcAborted, kvapi::EVS_WARN,
                     {{"dg_id", std::to_string(sub->dg_id())}, {"reason", reason}});
    }
    task->set_cur_idx(task->cur_idx() + 1);
  }
  // The loop ran past the last sub-task, so nothing is left to check.
  if (task->running()) FinishTask(false);
}

// Closes the task but leaves its record in place. With stopped set no summary event is logged,
// since the abort event has already told how it ended.
void Checks::FinishTask(bool stopped) {
  kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
  task->set_running(false);
  task->set_end_epoch(static_cast<int64_t>(journal_->Time()));
  if (task->sub_tasks_size() > 0 &&
      task->cur_idx() >= static_cast<uint32_t>(task->sub_tasks_size())) {
    // Pulls the index back from one past the end so that it still names a sub-task.
    task->set_cur_idx(static_cast<uint32_t>(task->sub_tasks_size() - 1));
  }
  if (stopped) return;
  int checked = 0;
  uint32_t errors = 0;
  for (const kvapi::CCSubTask& s : task->sub_tasks()) {
    if (!s.aborted()) ++checked;
    errors += s.nr_cc_errors();
  }
  journal_->Emit(kEvCcDone, kvapi::EVS_INFO,
                 {{"checked", std::to_string(checked)}, {"errors", std::to_string(errors)}});
}

// Records the outcome of a sub-task that reached its target, then either ends the task or moves to
// the next group. A group deleted in the meantime counts as having no errors.
void Checks::CompleteSubtask(kvapi::CCSubTask* sub) {
  kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
  auto* cc_error = config_->mutable_cc_conf()->mutable_dg_cc_error();
  kvapi::DriveGroupConfig* dg = groups_->Dg(static_cast<int>(sub->dg_id()));
  const std::string id = std::to_string(sub->dg_id());
  const auto now = static_cast<int64_t>(journal_->Time());
  // Must be read before the dirty flag is cleared below, after which ErrorsFor returns 0.
  uint32_t errors = dg ? ErrorsFor(*dg) : 0;
  sub->set_end_epoch(now);
  sub->set_nr_cc_errors(errors);
  if (errors > 0) {
    journal_->Emit(kEvCcInconsistent, kvapi::EVS_ERROR,
                   {{"dg_id", id}, {"errors", std::to_string(errors)}});
    if (task->policy() == kvapi::CCP_AUTO_FIX) {
      // Errors above zero imply that dg is not null. Without the dirty flag the next check of this
      // group finds nothing.
      dg->set_flags(dg->flags() & ~static_cast<uint32_t>(kvapi::DGF_DIRTY));
      (*cc_error)[sub->dg_id()] = false;
      journal_->Emit(kEvCcRepaired, kvapi::EVS_WARN,
                     {{"dg_id", id}, {"errors", std::to_string(errors)}});
    } else {
      (*cc_error)[sub->dg_id()] = true;
    }
    if (task->policy() == kvapi::CCP_STOP_ON_ERROR) {
      sub->set_aborted(true);
      journal_->Emit(
          kEvCcAborted, kvapi::EVS_WARN,
          {{"dg_id", id}, {"reason", "stopped at the first error (policy stop_on_error)"}});
      // The current sub-task already has its end epoch, so this loop touches only those that were
      // still waiting. They keep a start epoch of 0.
      for (kvapi::CCSubTask& rest : *task->mutable_sub_tasks()) {
        if (rest.end_epoch() == 0 && !rest.aborted()) rest.set_aborted(true);
      }
      FinishTask(true);
      return;
    }
  } else {
    (*cc_error)[sub->dg_id()] = false;
  }
  journal_->Emit(kEvCcDgDone, kvapi::EVS_INFO, {{"dg_id", id}, {"errors", std::to_string(errors)}});
  task->set_cur_idx(task->cur_idx() + 1);
  BeginSubtask();
}

// Aborts the current sub-task when its group is gone or no longer optimal, then goes on with the
// next. Waiting groups are not looked at here, because BeginSubtask tests each one when its turn
// comes.
void Checks::CheckHealth() {
  kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
  if (!task->running()) return;
  if (task->cur_idx() < static_cast<uint32_t>(task->sub_tasks_size())) {
    kvapi::CCSubTask* sub = task->mutable_sub_tasks(static_cast<int>(task->cur_idx()));
    if (sub->started_epoch() != 0 && sub->end_epoch() == 0 && !sub->aborted()) {
      const kvapi::DriveGroupConfig* dg = groups_->Dg(static_cast<int>(sub->dg_id()));
      if (dg != nullptr && groups_->State(*dg) == kvapi::DGS_OPTIMAL) return;
      std::string reason = dg == nullptr
                               ? "the drive group was deleted"
                               : "the drive group became " +
                                     kvapi::DriveGroupState_Name(groups_->State(*dg)).substr(4);
      sub->set_aborted(true);
      sub->set_end_epoch(static_cast<int64_t>(journal_->Time()));
      journal_->Emit(kEvCcAborted, kvapi::EVS_WARN,
                     {{"dg_id", std::to_string(sub->dg_id())}, {"reason", reason}});
      task->set_cur_idx(task->cur_idx() + 1);
    }
  }
  // Also reached when the current sub-task has not started or is already over, so the task cannot
  // stall there.
  BeginSubtask();
}

}  // namespace sim
