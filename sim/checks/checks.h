// The consistency-check part of the model: its configuration and current
// task (cc_conf), the schedule's last slot that started a check, and the
// consistency-check methods. Sub-tasks run one DG after another; progress
// moves the current one (sim/progress/progress.h) and hands its completion back here.
#pragma once

#include <grpcpp/support/status.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kavroapi.pb.h"
#include "sim/common/clock.h"
#include "sim/common/gate.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"

namespace sim {

class Checks {
 public:
  // Everything given must outlive the part.
  Checks(Gate* gate, const Clock* clock, kvapi::KavroConfig* config, Groups* groups,
         Journal* journal)
      : gate_(gate), clock_(clock), config_(config), groups_(groups), journal_(journal) {}

  // A new state: no schedule, policy stop_on_error.
  void SetDefaults();

  // What the drive-group methods report and respect.
  bool RunningOn(int dg_id) const;
  bool Excluded(int dg_id) const;
  bool ErrorOn(int dg_id) const;  // the last check found inconsistencies
  // A DG is gone: it is no longer excluded nor marked with errors.
  void ForgetGroup(uint32_t dg_id);

  // For progress: the sub-task being checked (null when none), the position
  // it runs to, its completion, and the aborts a DG's change of state causes.
  kvapi::CCSubTask* Checking();
  uint64_t TargetPos(const kvapi::CCSubTask& sub) const;
  void CompleteSubtask(kvapi::CCSubTask* sub);
  void CheckHealth();

  // The schedule: when in [from, to] it starts a check (-1: not then),
  // starting it, and forgetting the slots up to now (past slots never fire).
  double DueTime(double from, double to) const;
  void MaybeSchedule(double now);
  void ResetSchedule(double now);
  int64_t LastScheduled() const { return last_scheduled_; }
  void RestoreLastScheduled(int64_t slot) { last_scheduled_ = slot; }

  // The KavroAPI methods it answers, with the protocol's signature: the
  // service binds them directly.
  grpc::Status SetScheduleMode(const kvapi::CCSetScheduleModeRequest& req, kvapi::Void*);
  grpc::Status SetPolicy(const kvapi::CCSetPolicyRequest& req, kvapi::Void*);
  grpc::Status SetExcludedDGs(const kvapi::CCSetExcludedDGsRequest& req, kvapi::Void*);
  grpc::Status Describe(const kvapi::Void&, kvapi::CCDescribeReply* reply);
  grpc::Status StartManualTask(const kvapi::CCStartManualTaskRequest& req, kvapi::Void*);
  grpc::Status StopCurrentTask(const kvapi::Void&, kvapi::Void*);

 private:
  kvapi::CCPolicy EffectivePolicy(kvapi::CCPolicy requested) const;
  grpc::Status StartTask(const std::vector<int>& dg_ids, kvapi::CCPolicy policy,
                         const std::string& kind);
  void BeginSubtask();
  void FinishTask(bool stopped);
  uint32_t ErrorsFor(const kvapi::DriveGroupConfig& dg) const;
  int64_t NextSchedule(double now) const;

  Gate* gate_;
  const Clock* clock_;
  kvapi::KavroConfig* config_;
  Groups* groups_;
  Journal* journal_;
  int64_t last_scheduled_ = 0;
};

}  // namespace sim
