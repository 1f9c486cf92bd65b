// The simulator's consistency check: manual tasks, progress, stop, errors,
// schedule.
#include <gtest/gtest.h>

#include "sim/events/catalogue.h"
#include "sim_model_testing.h"

namespace sim {
namespace {

using testing::CreateDg;
using testing::CreatePds;
using testing::DescribeDg;
using testing::TestModel;

// Returns a copy of the whole reply, so a caller's `r` is a snapshot: it has to be fetched again
// after each clock step or request to show the new state.
kvapi::CCDescribeReply Describe(Model& m) {
  kvapi::CCDescribeReply r;
  m.checks().Describe({}, &r);
  return r;
}

// An empty `dgs` leaves the repeated field unset, which StopAbortsAndRefusals shows to mean all
// DGs. The status is handed back unchecked so that refusals can be tested with the same helper.
grpc::Status Start(Model& m, const std::vector<uint32_t>& dgs, kvapi::CCPolicy policy) {
  kvapi::CCStartManualTaskRequest req;
  for (uint32_t d : dgs) req.add_dg_ids(d);
  req.set_policy(policy);
  return m.checks().StartManualTask(req, testing::Discard());
}

// Two optimal RAID5 DGs, DG0 clean (initialised), DG1 dirty (force-clean).
void TwoGroups(TestModel& t) {
  // The ASSERT macros return from the function without a value, so this must stay void and fill
  // the caller's model instead of returning one. Drives 0 to 2 make DG0 and drives 3 to 5 make
  // DG1.
  std::vector<int> pds = CreatePds(*t.model, 0, 6);
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID5, {pds[0], pds[1], pds[2]}, kvapi::DGIT_BACKGROUND,
                       nullptr)
                  .ok());
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID5, {pds[3], pds[4], pds[5]},
                       kvapi::DGIT_FORCE_CLEAN, nullptr)
                  .ok());
  t.clock.Advance(60);  // DG0's initialisation ends
  ASSERT_EQ(DescribeDg(*t.model, 0).state(), kvapi::DGS_OPTIMAL);
}

TEST(SimCc, ManualTaskProgressesSubTaskBySubTask) {
  TestModel t;
  TwoGroups(t);
  // The order of the IDs matters below: sub-task 0 is DG0, sub-task 1 is DG1.
  ASSERT_TRUE(Start(*t.model, {0, 1}, kvapi::CCP_NONE).ok());  // configured: stop_on_error
  kvapi::CCDescribeReply r = Describe(*t.model);
  ASSERT_TRUE(r.cur_task().running());
  ASSERT_EQ(r.cur_task().sub_tasks_size(), 2);
  // CCP_NONE in the request means no choice of its own; the task reports the configured policy it
  // fell back to.
  EXPECT_EQ(r.cur_task().policy(), kvapi::CCP_STOP_ON_ERROR);
  EXPECT_GT(r.cur_task().sub_tasks(0).started_epoch(), 0);
  EXPECT_EQ(r.cur_task().sub_tasks(1).started_epoch(), 0);  // pending
  EXPECT_TRUE(DescribeDg(*t.model, 0).cc_running());
  // One task at a time: the second start is refused although DG1's sub-task has not begun.
  EXPECT_EQ(Start(*t.model, {1}, kvapi::CCP_NONE).error_code(),
            grpc::StatusCode::FAILED_PRECONDITION);

  // 10 s into a check of 30 s, so the position must lie strictly between 0 and the end.
  t.clock.Advance(10);
  r = Describe(*t.model);
  EXPECT_GT(r.cur_task().sub_tasks(0).cur_pos(), 0u);
  EXPECT_LT(r.cur_task().sub_tasks(0).cur_pos(), r.cur_task().sub_tasks(0).end_pos());

  // 10 + 25 = 35 s since the start: DG0 ended at 30 s and DG1 is 5 s into its own check.
  t.clock.Advance(25);  // DG0 done clean after 30 s, DG1 checking
  r = Describe(*t.model);
  EXPECT_GT(r.cur_task().sub_tasks(0).end_epoch(), 0);
  EXPECT_EQ(r.cur_task().sub_tasks(0).nr_cc_errors(), 0u);
  EXPECT_EQ(r.cur_task().cur_idx(), 1u);
  EXPECT_TRUE(DescribeDg(*t.model, 1).cc_running());

  t.clock.Advance(60);  // DG1 is dirty: stop_on_error stops at the first error
  r = Describe(*t.model);
  EXPECT_FALSE(r.cur_task().running());
  EXPECT_TRUE(r.cur_task().sub_tasks(1).aborted());
  EXPECT_GT(r.cur_task().sub_tasks(1).nr_cc_errors(), 0u);
  // The error mark belongs to the DG and outlives the task; DG0, checked without errors in the
  // same task, must not get it.
  EXPECT_TRUE(DescribeDg(*t.model, 1).cc_error());
  EXPECT_FALSE(DescribeDg(*t.model, 0).cc_error());
}

TEST(SimCc, AutoFixRepairs) {
  TestModel t;
  TwoGroups(t);
  // Only DG1 is checked here, so it is sub-task 0: the index is the place in the task, not the DG
  // ID.
  ASSERT_TRUE(Start(*t.model, {1}, kvapi::CCP_AUTO_FIX).ok());
  t.clock.Advance(100);
  kvapi::CCDescribeReply r = Describe(*t.model);
  EXPECT_FALSE(r.cur_task().running());
  EXPECT_FALSE(r.cur_task().sub_tasks(0).aborted());
  // Repaired errors still count, while the DG itself ends without the error mark.
  EXPECT_GT(r.cur_task().sub_tasks(0).nr_cc_errors(), 0u);
  EXPECT_FALSE(DescribeDg(*t.model, 1).cc_error());
  // Repaired: the next check is clean.
  ASSERT_TRUE(Start(*t.model, {1}, kvapi::CCP_NONE).ok());
  t.clock.Advance(100);
  EXPECT_EQ(Describe(*t.model).cur_task().sub_tasks(0).nr_cc_errors(), 0u);
}

TEST(SimCc, StopAbortsAndRefusals) {
  TestModel t;
  TwoGroups(t);
  EXPECT_EQ(t.model->checks().StopCurrentTask({}, testing::Discard()).error_code(),
            grpc::StatusCode::FAILED_PRECONDITION);
  // An ID in range that has no DG is NOT_FOUND; 7 is refused as an argument before any such lookup
  // matters.
  EXPECT_EQ(Start(*t.model, {3}, kvapi::CCP_NONE).error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(Start(*t.model, {7}, kvapi::CCP_NONE).error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  ASSERT_TRUE(Start(*t.model, {}, kvapi::CCP_AUTO_FIX).ok());  // all DGs
  EXPECT_EQ(Describe(*t.model).cur_task().sub_tasks_size(), 2);
  // 5 s in, DG0 is being checked and DG1 still waits; the stop has to mark both as aborted, not
  // just the running one.
  t.clock.Advance(5);
  ASSERT_TRUE(t.model->checks().StopCurrentTask({}, testing::Discard()).ok());
  kvapi::CCDescribeReply r = Describe(*t.model);
  EXPECT_FALSE(r.cur_task().running());
  EXPECT_TRUE(r.cur_task().sub_tasks(0).aborted());
  EXPECT_TRUE(r.cur_task().sub_tasks(1).aborted());
  EXPECT_FALSE(DescribeDg(*t.model, 0).cc_running());
}

TEST(SimCc, DegradedDgAbortsItsSubTask) {
  TestModel t;
  TwoGroups(t);
  ASSERT_TRUE(Start(*t.model, {0}, kvapi::CCP_AUTO_FIX).ok());
  t.clock.Advance(5);
  // Losing a member degrades the RAID5 group. The abort must show without a further clock step,
  // and AUTO_FIX does not prevent it.
  ASSERT_TRUE(testing::EditPd(*t.model, 0, "marker", "offline").ok());
  kvapi::CCDescribeReply r = Describe(*t.model);
  EXPECT_FALSE(r.cur_task().running());
  EXPECT_TRUE(r.cur_task().sub_tasks(0).aborted());
}

TEST(SimCc, ConfigurationAndSchedule) {
  TestModel t;
  TwoGroups(t);
  kvapi::CCSetExcludedDGsRequest ex;
  ex.add_dg_ids(1);
  ASSERT_TRUE(t.model->checks().SetExcludedDGs(ex, testing::Discard()).ok());
  // The request now holds 1 and 4. One bad ID refuses the whole list, and the earlier setting
  // stays, which the size of 1 below confirms.
  ex.add_dg_ids(4);
  EXPECT_EQ(t.model->checks().SetExcludedDGs(ex, testing::Discard()).error_code(),
            grpc::StatusCode::INVALID_ARGUMENT);
  kvapi::CCSetPolicyRequest pol;
  pol.set_policy(kvapi::CCP_AUTO_FIX);
  ASSERT_TRUE(t.model->checks().SetPolicy(pol, testing::Discard()).ok());

  auto now = static_cast<int64_t>(t.clock.Now());
  kvapi::CCSetScheduleModeRequest mode;
  // Hourly mode needs a base epoch to count its slots from; without one it is refused.
  mode.set_mode(kvapi::CCS_HOURLY);
  EXPECT_EQ(t.model->checks().SetScheduleMode(mode, testing::Discard()).error_code(),
            grpc::StatusCode::INVALID_ARGUMENT);
  mode.set_base_epoch(static_cast<uint64_t>(now - 1800));  // half an hour ago
  ASSERT_TRUE(t.model->checks().SetScheduleMode(mode, testing::Discard()).ok());
  kvapi::CCDescribeReply r = Describe(*t.model);
  EXPECT_EQ(r.schedule_mode(), kvapi::CCS_HOURLY);
  EXPECT_EQ(r.cc_policy(), kvapi::CCP_AUTO_FIX);
  ASSERT_EQ(r.excluded_dgs_size(), 1);
  // Slots are the base plus whole hours: now - 1800 + 3600 = now + 1800.
  EXPECT_EQ(r.next_schedule_epoch(), now + 1800);
  EXPECT_FALSE(r.cur_task().running());  // the past slot does not fire

  // One second past the slot, so the task has started and the next slot has moved on by 3600 s.
  t.clock.Advance(1801);  // the slot arrives: DG0 only (DG1 excluded)
  r = Describe(*t.model);
  ASSERT_TRUE(r.cur_task().running());
  ASSERT_EQ(r.cur_task().sub_tasks_size(), 1);
  EXPECT_EQ(r.cur_task().sub_tasks(0).dg_id(), 0u);
  EXPECT_EQ(r.next_schedule_epoch(), now + 1800 + 3600);
}

}  // namespace
}  // namespace sim
