// Progress over time: rebuild, initialisation, resync and check positions.
#include "sim/progress/progress.h"

#include <algorithm>
#include <cmath>

#include "sim/common/rules.h"
#include "sim/events/catalogue.h"

namespace sim {

// Moves rebuild, initialisation, resync and check positions from last_tick_ to now, in steps that
// end where something reaches its end. Advance splits the interval at the due time of a scheduled
// check and hands each part to RunUntil, which repeats Collect, Step, Move, Complete and
// Reconcile, so a completion decides what the next step moves. The positions live in the drive,
// group and sub-task objects, and last_tick_ is what links one call to the next. The result
// compares the journal's pending count before and after, so moved positions alone give false.
bool Progress::Advance(double now) {
  size_t events_before = journal_->Pending();
  if (now < last_tick_) {  // the clock went back: start counting again from here
    last_tick_ = now;
    return false;
  }
  // A check the schedule starts in this interval begins at its own time.
  double due = checks_->DueTime(last_tick_, now);
  // A negative due means that no check starts. Otherwise everything is first brought to that
  // moment, and the new check then moves only for the rest of the interval.
  if (due >= 0) {
    RunUntil(due);
    // RunUntil leaves the journal's time alone when due is not after last_tick_, so it is set here
    // too.
    journal_->SetTime(due);
    checks_->MaybeSchedule(due);
  }
  RunUntil(now);
  journal_->SetTime(now);
  return journal_->Pending() > events_before;
}

namespace {

// The cast makes this a floating-point division, so a ratio below 1 does not become 0.
const double kSectorsPerBlock = static_cast<double>(kBlock) / kSector;

// How long pos takes to reach end at rate (sectors per simulated second).
double TimeLeft(uint64_t pos, uint64_t end, double rate) {
  // The test comes before the subtraction because the positions are unsigned: a pos past end would
  // wrap to a huge distance.
  return pos >= end ? 0.0 : static_cast<double>(end - pos) / rate;
}

// pos moved for step at rate, never past end (within half a sector: at end).
uint64_t Moved(uint64_t pos, uint64_t end, double rate, double step) {
  if (pos >= end) return end;
  double np = static_cast<double>(pos) + step * rate;
  // Rounding can leave np just short of end after a step meant to reach it. With end 1000, 999.9
  // gives 1000 and counts as complete; floor alone would give 999. 999.4 still gives 999.
  if (np >= static_cast<double>(end) - 0.5) return end;
  return static_cast<uint64_t>(std::floor(np));
}

struct Sync {
  kvapi::DriveGroupConfig* dg;
  uint64_t end;
  double rate;
};

}  // namespace

// A snapshot for one step. It owns nothing: the pointers lead to the model's own objects, which is
// why the const Move can still change positions.
struct Progress::Running {
  // Rebuild of the selected DG: all its stale members together.
  kvapi::DriveGroupConfig* rebuild_dg = nullptr;
  uint64_t rebuild_end = 0;
  double rebuild_rate = 0;
  std::vector<kvapi::PhysicalDriveConfig*> rebuilding;
  // Initialisation and resync, every DG on its own.
  std::vector<Sync> syncing;
  // The consistency check's current sub-task.
  kvapi::CCSubTask* check = nullptr;
  uint64_t check_end = 0;
  static constexpr double kCheckRate = kCcRate / kSector;

  bool Any() const { return !rebuilding.empty() || !syncing.empty() || check != nullptr; }

  // The longest step up to budget in which nothing reaches its end.
  double Step(double budget) const {
    // With a budget of 10 and 400 sectors left at 100 per second the step is 4; the loop in
    // RunUntil then goes on with the other 6.
    double step = budget;
    for (const auto* pd : rebuilding) {
      step = std::min(step, TimeLeft(pd->rebuild_pos(), rebuild_end, rebuild_rate));
    }
    for (const Sync& s : syncing) step = std::min(step, TimeLeft(s.dg->sync_pos(), s.end, s.rate));
    if (check) step = std::min(step, TimeLeft(check->cur_pos(), check_end, kCheckRate));
    return step;
  }

  void Move(double step) const {
    for (auto* pd : rebuilding) {
      pd->set_rebuild_pos(Moved(pd->rebuild_pos(), rebuild_end, rebuild_rate, step));
    }
    for (const Sync& s : syncing) s.dg->set_sync_pos(Moved(s.dg->sync_pos(), s.end, s.rate, step));
    if (check) check->set_cur_pos(Moved(check->cur_pos(), check_end, kCheckRate, step));
  }
};

void Progress::RunUntil(double until) {
  if (until <= last_tick_) return;
  // budget counts simulated seconds, t wall-clock seconds. At a scale of 60, 2 s give a budget of
  // 120, and a step of 30 moves t by 0.5.
  double budget = (until - last_tick_) * time_scale_;
  double t = last_tick_;
  last_tick_ = until;
  journal_->SetTime(t);
  // A step is 0 when something already stands at its end, so a round need not shrink the budget;
  // guard bounds the rounds. A scale of 0 gives no budget, so the division by it below is not
  // reached.
  for (int guard = 0; budget > 0 && guard < 100000; ++guard) {
    Running running = Collect();
    if (!running.Any()) break;
    const double step = running.Step(budget);
    running.Move(step);
    budget -= step;
    t += step / time_scale_;
    // Completions, at the moment they happened.
    journal_->SetTime(t);
    Complete(running);
    // Runs before the next Collect, which reads the rebuild choice and the check afresh.
    Reconcile();
    groups_->EmitTransitions();
  }
  journal_->SetTime(until);
}

Progress::Running Progress::Collect() const {
  Running r;
  r.rebuild_dg = groups_->Rebuilding() >= 0 ? groups_->Dg(groups_->Rebuilding()) : nullptr;
  if (r.rebuild_dg) {
    r.rebuild_end = static_cast<uint64_t>(groups_->MemberBlocks(*r.rebuild_dg) * kSectorsPerBlock);
    r.rebuild_rate = RebuildRate(r.rebuild_dg->rebuild_speed()) / kSector;
    for (int id : groups_->Members(*r.rebuild_dg)) {
      kvapi::PhysicalDriveConfig* pd = id >= 0 ? drives_->Pd(id) : nullptr;
      if (pd && drives_->Stale(*pd)) r.rebuilding.push_back(pd);
    }
  }
  for (int id : groups_->Ids()) {
    kvapi::DriveGroupConfig* dg = groups_->Dg(id);
    if (!groups_->SyncActive(*dg)) continue;
    // A resync flag wins over the init flags, the same order in which CompleteSyncs decides what
    // has finished.
    double rate = (dg->flags() & kvapi::DGF_RESYNC)      ? kResyncRate
                  : (dg->flags() & kvapi::DGF_ZERO_INIT) ? kInitRateForeground
                                                         : kInitRateBackground;
    r.syncing.push_back(
        {dg, static_cast<uint64_t>(groups_->MemberBlocks(*dg) * kSectorsPerBlock), rate / kSector});
  }
  r.check = checks_->Checking();
  if (r.check) r.check_end = checks_->TargetPos(*r.check);
  return r;
}

void Progress::Complete(const Running& running) {
  CompleteRebuild(running);
  CompleteSyncs(running);
  if (running.check && running.check->cur_pos() >= running.check_end) {
    checks_->CompleteSubtask(running.check);
  }
}

void Progress::CompleteRebuild(const Running& running) {
  bool finished_member = false;
  for (auto* pd : running.rebuilding) {
    if (pd->rebuild_pos() < running.rebuild_end) continue;
    pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_DEGRADED));
    pd->set_rebuild_pos(0);
    journal_->Emit(kEvPdRebuildDone, kvapi::EVS_INFO, drives_->KeysOf(*pd));
    finished_member = true;
  }
  if (!finished_member) return;
  // Members can start from different positions and so finish in different steps. The group's event
  // waits until no member is stale.
  for (int id : groups_->Members(*running.rebuild_dg)) {
    const kvapi::PhysicalDriveConfig* pd = id >= 0 ? drives_->Pd(id) : nullptr;
    if (pd != nullptr && drives_->Stale(*pd)) return;
  }
  journal_->Emit(kEvDgRebuildDone, kvapi::EVS_INFO,
                 {{"dg_id", std::to_string(running.rebuild_dg->dg_id())}});
}

void Progress::CompleteSyncs(const Running& running) {
  for (const Sync& s : running.syncing) {
    if (s.dg->sync_pos() < s.end) continue;
    bool resync = (s.dg->flags() & kvapi::DGF_RESYNC) != 0;
    // A finished resync clears only its own flag; init flags set beside it stay.
    uint32_t clear =
        resync ? kvapi::DGF_RESYNC : (kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT | kvapi::DGF_DIRTY);
    s.dg->set_flags(s.dg->flags() & ~clear);
    s.dg->set_sync_pos(0);
    journal_->Emit(resync ? kEvDgResyncDone : kEvDgInitDone, kvapi::EVS_INFO,
                   {{"dg_id", std::to_string(s.dg->dg_id())}});
  }
}

}  // namespace sim
