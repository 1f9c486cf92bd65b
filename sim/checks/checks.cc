// The consistency-check methods.
#include "sim/checks/checks.h"

#include <ctime>
#include <set>

#include "sim/common/rules.h"
#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

// Answers the calls that configure, start, stop and report consistency checks. Numbers in a
// request are tested for range first; the work then runs inside the gate's Change or Read. The
// three setters compare the request with what is stored, so a repeat returns OK without an event.
// Manual start and stop work on the same cur_task that the rest of the part uses, through
// StartTask and FinishTask.
std::string TimeText(int64_t t) {
  // A base of 0 is what modes without a slot schedule store, so it reads as none instead of a date
  // in 1970.
  if (t == 0) return "none";
  auto tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  return buf;
}

std::string ModeWord(kvapi::CCScheduleMode m) {
  switch (m) {
    case kvapi::CCS_OFF:
      return "off";
    case kvapi::CCS_CONTINUOUSLY:
      return "continuously";
    case kvapi::CCS_HOURLY:
      return "hourly";
    case kvapi::CCS_DAILY:
      return "daily";
    case kvapi::CCS_WEEKLY:
      return "weekly";
    case kvapi::CCS_MONTHLY:
      return "monthly";
    default:
      return "unknown";
  }
}

}  // namespace

grpc::Status Checks::SetScheduleMode(const kvapi::CCSetScheduleModeRequest& req, kvapi::Void*) {
  kvapi::CCScheduleMode mode = req.mode();
  if (mode < kvapi::CCS_OFF || mode > kvapi::CCS_MONTHLY) {
    return Invalid("Unknown schedule mode " + std::to_string(static_cast<int>(mode)));
  }
  bool periodic = mode >= kvapi::CCS_HOURLY;
  if (periodic && req.base_epoch() == 0) {
    return Invalid("Schedule mode " + ModeWord(mode) + " needs a base time");
  }
  return gate_->Change([&] {
    kvapi::CCConfig* cc = config_->mutable_cc_conf();
    // A base sent with off or continuous is dropped and stored as 0, so it cannot make an
    // otherwise equal request look like a change.
    uint64_t base = periodic ? req.base_epoch() : 0;
    if (cc->schedule_mode() == mode && cc->base_epoch() == base) return grpc::Status::OK;
    cc->set_schedule_mode(mode);
    cc->set_base_epoch(base);
    // Has to follow the two setters, because it is given only the time and depends on the new mode
    // and base. With a base in the past, the slots already gone then do not start a check.
    ResetSchedule(journal_->Time());
    journal_->Emit(kEvCcSchedule, kvapi::EVS_INFO,
                   {{"mode", ModeWord(mode)}, {"base", TimeText(static_cast<int64_t>(base))}});
    return grpc::Status::OK;
  });
}

grpc::Status Checks::SetPolicy(const kvapi::CCSetPolicyRequest& req, kvapi::Void*) {
  kvapi::CCPolicy p = req.policy();
  if (p < kvapi::CCP_NONE || p > kvapi::CCP_AUTO_FIX) {
    return Invalid("Unknown consistency check policy " + std::to_string(static_cast<int>(p)));
  }
  return gate_->Change([&] {
    if (config_->cc_conf().policy() == p) return grpc::Status::OK;
    config_->mutable_cc_conf()->set_policy(p);
    journal_->Emit(kEvCcPolicy, kvapi::EVS_INFO,
                   {{"policy", p == kvapi::CCP_STOP_ON_ERROR ? "stop_on_error"
                               : p == kvapi::CCP_AUTO_FIX    ? "auto_fix"
                                                             : "none"}});
    return grpc::Status::OK;
  });
}

grpc::Status Checks::SetExcludedDGs(const kvapi::CCSetExcludedDGsRequest& req, kvapi::Void*) {
  // The set sorts the IDs and drops duplicates, so 3, 1, 3 is stored as 1, 3 and equals an earlier
  // 1, 3 in the comparison below. The IDs are tested for range, not for an existing DG.
  std::set<uint32_t> ids;
  for (uint32_t id : req.dg_ids()) {
    if (id > static_cast<uint32_t>(kMaxDgId)) {
      return Invalid("DG ID " + std::to_string(id) + " out of range (0-" +
                     std::to_string(kMaxDgId) + ")");
    }
    ids.insert(id);
  }
  return gate_->Change([&] {
    auto* excluded = config_->mutable_cc_conf()->mutable_excluded_dgs();
    std::set<uint32_t> old(excluded->begin(), excluded->end());
    if (old == ids) return grpc::Status::OK;
    excluded->Clear();
    std::string text;
    for (uint32_t id : ids) {
      excluded->Add(id);
      AppendItem(&text, DgName(static_cast<int>(id)));
    }
    journal_->Emit(kEvCcExcluded, kvapi::EVS_INFO, {{"dg_ids", text.empty() ? "none" : text}});
    return grpc::Status::OK;
  });
}

grpc::Status Checks::Describe(const kvapi::Void&, kvapi::CCDescribeReply* reply) {
  return gate_->Read([&] {
    const kvapi::CCConfig& cc = config_->cc_conf();
    reply->set_schedule_mode(cc.schedule_mode());
    reply->set_schedule_base_epoch(static_cast<int64_t>(cc.base_epoch()));
    *reply->mutable_excluded_dgs() = cc.excluded_dgs();
    reply->set_cc_policy(cc.policy());
    // Worked out from the clock at each call, not stored.
    reply->set_next_schedule_epoch(NextSchedule(clock_->Now()));
    *reply->mutable_cur_task() = cc.cur_task();
    return grpc::Status::OK;
  });
}

grpc::Status Checks::StartManualTask(const kvapi::CCStartManualTaskRequest& req, kvapi::Void*) {
  // CCP_NONE passes, as EffectivePolicy is applied to the request's policy further down.
  if (req.policy() < kvapi::CCP_NONE || req.policy() > kvapi::CCP_AUTO_FIX) {
    return Invalid("Unknown consistency check policy " +
                   std::to_string(static_cast<int>(req.policy())));
  }
  for (uint32_t id : req.dg_ids()) {
    if (id > static_cast<uint32_t>(kMaxDgId)) {
      return Invalid("DG ID " + std::to_string(id) + " out of range (0-" +
                     std::to_string(kMaxDgId) + ")");
    }
  }
  return gate_->Change([&]() -> grpc::Status {
    if (config_->cc_conf().cur_task().running()) {
      return Precondition("A consistency check task is already running");
    }
    std::vector<int> ids;
    if (req.dg_ids_size() == 0) {
      // Every DG not excluded that has redundancy to check.
      for (int id : groups_->Ids()) {
        if (!Excluded(id) && groups_->Dg(id)->mode() != kvapi::DGM_RAID0) ids.push_back(id);
      }
      if (ids.empty()) return Precondition("No drive group to check");
    } else {
      // A named DG is taken even when it is excluded, as Excluded is not asked here. One unknown
      // or RAID0 DG refuses the whole request, since StartTask comes after the loop.
      std::set<int> seen;
      for (uint32_t uid : req.dg_ids()) {
        int id = static_cast<int>(uid);
        const kvapi::DriveGroupConfig* dg = groups_->Dg(id);
        if (dg == nullptr) return NotFound(DgName(id) + " does not exist");
        if (dg->mode() == kvapi::DGM_RAID0) {
          return Precondition(DgName(id) + " is RAID0: it has no redundancy to check");
        }
        // insert tells whether the ID is new, so 5, 2, 5 becomes 5, 2, in the order asked for.
        if (seen.insert(id).second) ids.push_back(id);
      }
    }
    return StartTask(ids, EffectivePolicy(req.policy()), "manual");
  });
}

grpc::Status Checks::StopCurrentTask(const kvapi::Void&, kvapi::Void*) {
  return gate_->Change([&]() -> grpc::Status {
    kvapi::CCTask* task = config_->mutable_cc_conf()->mutable_cur_task();
    if (!task->running()) return Precondition("No consistency check task is running");
    const auto now = static_cast<int64_t>(journal_->Time());
    // Finished and aborted sub-tasks keep their results. With one done, one being checked and one
    // waiting, the second gets the aborted flag and an end time, while the third gets the flag
    // alone, which shows that it did not start.
    for (kvapi::CCSubTask& sub : *task->mutable_sub_tasks()) {
      if (sub.end_epoch() != 0 || sub.aborted()) continue;
      sub.set_aborted(true);
      if (sub.started_epoch() != 0) sub.set_end_epoch(now);
    }
    FinishTask(true);
    journal_->Emit(kEvCcStopped, kvapi::EVS_WARN, {});
    return grpc::Status::OK;
  });
}

}  // namespace sim
