// Progress over time: rebuild, initialisation, resync and check positions.
#include "sim/progress/progress.h"

#include <algorithm>
#include <cmath>

#include "sim/common/rules.h"
#include "sim/events/catalogue.h"

namespace sim {

// Moves the model to now in one or two legs. When DueTime reports a check due in the interval,
// work first runs up to that moment and the check is started there, so the second leg already
// moves it. The journal time is set again after each leg because RunUntil returns at once, without
// touching it, when the interval is empty. The result compares pending event counts, so a mere
// change of positions gives false.
bool Progress::Advance(double now) {
  size_t events_before = journal_->Pending();
  if (now < last_tick_) {  // the clock went back: start counting again from here
    last_tick_ = now;
    return false;
  }
  // A check the schedule starts in this interval begins at its own time.
  double due = checks_->DueTime(last_tick_, now);
  if (due >= 0) {
    RunUntil(due);
    journal_->SetTime(due);
    checks_->MaybeSchedule(due);
  }
  RunUntil(now);
  journal_->SetTime(now);
  return journal_->Pending() > events_before;
}

// Works from completion to completion. Each pass finds the shortest time any running item still
// needs, moves everything by it, applies what ended and lets Reconcile start new work with the
// rest. The budget counts simulated seconds, t wall-clock seconds. With a scale of 10 and 6
// seconds elapsed the budget is 60; a rebuild with 20 left ends at t + 2, and 40 remain for what
// follows.
void Progress::RunUntil(double until) {
  if (until <= last_tick_) return;
  double budget = (until - last_tick_) * time_scale_;
  double t = last_tick_;
  last_tick_ = until;
  journal_->SetTime(t);
  const auto spb = static_cast<double>(kBlock) / kSector;  // sectors per block

  // The bound ends the loop even if passes keep taking zero time, as they do when an item already
  // stands at its end.
  for (int guard = 0; budget > 0 && guard < 100000; ++guard) {
    double step = budget;
    bool any = false;
    auto consider = [&](uint64_t pos, uint64_t end, double rate) {
      any = true;
      // The comparison comes first because the unsigned difference would wrap for a position past
      // its end. Zero left makes a pass that uses no budget and only applies the completion.
      double left = pos >= end ? 0.0 : static_cast<double>(end - pos) / rate;
      step = std::min(step, left);
    };
    // Rebuild of the selected DG: all its stale members together.
    kvapi::DriveGroupConfig* rdg =
        groups_->Rebuilding() >= 0 ? groups_->Dg(groups_->Rebuilding()) : nullptr;
    uint64_t rend = 0;
    double rrate = 0;
    std::vector<kvapi::PhysicalDriveConfig*> rebuilding;
    if (rdg) {
      rend = static_cast<uint64_t>(groups_->MemberBlocks(*rdg) * spb);
      rrate = RebuildRate(rdg->rebuild_speed()) / kSector;
      for (int id : groups_->Members(*rdg)) {
        kvapi::PhysicalDriveConfig* pd = id >= 0 ? drives_->Pd(id) : nullptr;
        if (pd && drives_->Stale(*pd)) {
          rebuilding.push_back(pd);
          consider(pd->rebuild_pos(), rend, rrate);
        }
      }
    }
    // Initialisation and resync, every DG on its own.
    struct Sync {
      kvapi::DriveGroupConfig* dg;
      uint64_t end;
      double rate;
    };
    std::vector<Sync> syncing;
    for (int id : groups_->Ids()) {
      kvapi::DriveGroupConfig* dg = groups_->Dg(id);
      if (!groups_->SyncActive(*dg)) continue;
      // Resync outranks both kinds of initialisation when several flags are set; the completion
      // below tests the same flag first.
      double rate = (dg->flags() & kvapi::DGF_RESYNC)      ? kResyncRate
                    : (dg->flags() & kvapi::DGF_ZERO_INIT) ? kInitRateForeground
                                                           : kInitRateBackground;
      Sync s{dg, static_cast<uint64_t>(groups_->MemberBlocks(*dg) * spb), rate / kSector};
      consider(dg->sync_pos(), s.end, s.rate);
      syncing.push_back(s);
    }
    // The consistency check's current sub-task.
    kvapi::CCSubTask* sub = checks_->Checking();
    uint64_t cend = 0;
    const double crate = kCcRate / kSector;
    if (sub) {
      cend = checks_->TargetPos(*sub);
      consider(sub->cur_pos(), cend, crate);
    }
    // With nothing running the remaining budget is dropped, since idle time is not saved up for
    // later work.
    if (!any) break;

    auto move = [&](uint64_t pos, uint64_t end, double rate) -> uint64_t {
      if (pos >= end) return end;
      double np = static_cast<double>(pos) + step * rate;
      // The half-sector margin absorbs rounding in step * rate. With an end of 1000, a computed
      // 999.9999 would be floored to 999 and miss its completion; here it becomes 1000.
      if (np >= static_cast<double>(end) - 0.5) return end;
      return static_cast<uint64_t>(std::floor(np));
    };
    for (auto* pd : rebuilding) pd->set_rebuild_pos(move(pd->rebuild_pos(), rend, rrate));
    for (auto& s : syncing) s.dg->set_sync_pos(move(s.dg->sync_pos(), s.end, s.rate));
    if (sub) sub->set_cur_pos(move(sub->cur_pos(), cend, crate));
    budget -= step;
    t += step / time_scale_;
    journal_->SetTime(t);

    // Completions, at the moment they happened.
    bool finished_member = false;
    for (auto* pd : rebuilding) {
      if (pd->rebuild_pos() < rend) continue;
      pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_DEGRADED));
      pd->set_rebuild_pos(0);
      journal_->Emit(kEvPdRebuildDone, kvapi::EVS_INFO, drives_->KeysOf(*pd));
      finished_member = true;
    }
    if (finished_member && rdg) {
      bool more = false;
      for (int id : groups_->Members(*rdg)) {
        const kvapi::PhysicalDriveConfig* pd = id >= 0 ? drives_->Pd(id) : nullptr;
        more |= pd != nullptr && drives_->Stale(*pd);
      }
      if (!more)
        journal_->Emit(kEvDgRebuildDone, kvapi::EVS_INFO,
                       {{"dg_id", std::to_string(rdg->dg_id())}});
    }
    for (auto& s : syncing) {
      if (s.dg->sync_pos() < s.end) continue;
      bool resync = (s.dg->flags() & kvapi::DGF_RESYNC) != 0;
      // A finished resync clears its own flag only, so initialisation flags set beside it survive
      // and that work starts from position 0.
      uint32_t clear =
          resync ? kvapi::DGF_RESYNC : (kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT | kvapi::DGF_DIRTY);
      s.dg->set_flags(s.dg->flags() & ~clear);
      s.dg->set_sync_pos(0);
      journal_->Emit(resync ? kEvDgResyncDone : kEvDgInitDone, kvapi::EVS_INFO,
                     {{"dg_id", std::to_string(s.dg->dg_id())}});
    }
    if (sub && sub->cur_pos() >= cend) checks_->CompleteSubtask(sub);
    // Reconcile runs inside the loop so that a takeover or the next rebuild begins at this moment
    // and not at the end of the interval.
    Reconcile();
    groups_->EmitTransitions();
  }
  journal_->SetTime(until);
}

}  // namespace sim
