// Time: rebuild, initialisation and resync progress, hot-spare takeover.
#include <algorithm>
#include <cmath>

#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_rules.h"
#include "sim/model_status.h"

namespace sim {

// Marks the member stale and rewinds its position, so RunUntil copies it from the start. The
// started event goes out here only when the member's group is the one already rebuilding, because
// SelectRebuild returns early for that group and would not announce a late joiner. For another
// group, SelectRebuild emits the event once it picks that group. The member's dg_id must be set
// before the call.
void Model::StartRebuildOfMember(kvapi::PhysicalDriveConfig* pd) {
  pd->set_flags(pd->flags() | kvapi::PDF_DEGRADED);
  pd->set_rebuild_pos(0);
  if (rebuilding_dg_ >= 0 && rebuilding_dg_ == pd->dg_id()) {
    Emit(kEvPdRebuildStarted, kvapi::EVS_INFO, PdKeys(*pd));
  }
}

// The order matters: a takeover turns a spare into a stale member, so SelectRebuild can pick its
// group in the same pass, and the check then sees the outcome of both.
void Model::Reconcile() {
  HotspareTakeovers();
  SelectRebuild();
  CcCheckHealth();
}

// Replaces one lost member per pass and then looks at the group again, until nothing is lost, no
// spare fits or the group stops serving. The guard bounds the passes for one group.
void Model::HotspareTakeovers() {
  for (int dg_id : DgIds()) {
    kvapi::DriveGroupConfig* dg = Dg(dg_id);
    // RAID0 has no redundancy, so a spare could not be filled from the other members.
    if (dg->mode() == kvapi::DGM_RAID0) continue;
    for (int guard = 0; guard < 64; ++guard) {
      if (!DgServes(*dg)) break;
      // The first lost member, by position.
      std::vector<int> positions;
      for (const auto& [pos, guid] : dg->physical_drives_map()) positions.push_back(pos);
      std::sort(positions.begin(), positions.end());
      int lost_pos = -1;
      for (int pos : positions) {
        int pd_id = PdIdByGuid(dg->physical_drives_map().at(pos));
        const kvapi::PhysicalDriveConfig* pd = pd_id >= 0 ? Pd(pd_id) : nullptr;
        // A position whose GUID resolves to no known drive counts as lost, just like a failed or
        // disabled member.
        if (pd == nullptr || MemberLost(*pd)) {
          lost_pos = pos;
          break;
        }
      }
      if (lost_pos < 0) break;
      // A dedicated spare first, then a global one, large enough.
      kvapi::PhysicalDriveConfig* spare = nullptr;
      // The spare map is keyed by group ID, with -1 holding the global spares.
      for (int scope : {dg_id, -1}) {
        auto it = config_.hotspares().find(scope);
        if (it == config_.hotspares().end()) continue;
        for (const std::string& g : it->second.pd_guids()) {
          int id = PdIdByGuid(g);
          kvapi::PhysicalDriveConfig* c = id >= 0 ? Pd(id) : nullptr;
          // A spare that has failed or gone missing reports another state than PDS_HOTSPARE and is
          // passed over.
          if (c == nullptr || c->dg_id() >= 0 || PdState(*c) != kvapi::PDS_HOTSPARE) continue;
          if (PdUsableBlocks(*c) < MemberBlocks(*dg)) continue;
          spare = c;
          break;
        }
        if (spare) break;
      }
      if (spare == nullptr) break;
      // This must be a copy, since the map slot it comes from is overwritten below while the old
      // member still has to be found and released.
      std::string old_guid = dg->physical_drives_map().at(lost_pos);
      int old_id = PdIdByGuid(old_guid);
      RemoveHotspare(spare->guid());
      (*dg->mutable_physical_drives_map())[lost_pos] = spare->guid();
      spare->set_dg_id(dg_id);
      spare->set_flags((spare->flags() | kvapi::PDF_USED) &
                       ~static_cast<uint32_t>(kvapi::PDF_HOTSPARE));
      if (old_id >= 0) ReleaseMember(Pd(old_id));
      Keys k = PdKeys(*spare);
      // If the old GUID had no drive, the event carries -1 here.
      k["old_pd_id"] = std::to_string(old_id);
      Emit(kEvPdHotspareTakeover, kvapi::EVS_WARN, std::move(k));
      // Comes after set_dg_id, which the callee compares with rebuilding_dg_. The spare is now
      // stale rather than lost, so the next pass moves on to the next lost position.
      StartRebuildOfMember(spare);
    }
  }
}

// Keeps at most one group rebuilding. The current group stays selected while it serves and has a
// stale member; otherwise the first needy group in DgIds order takes its place.
void Model::SelectRebuild() {
  auto needs = [&](const kvapi::DriveGroupConfig& dg) {
    if (!DgServes(dg)) return false;
    for (int id : Members(dg)) {
      const kvapi::PhysicalDriveConfig* pd = id >= 0 ? Pd(id) : nullptr;
      // Lost members do not count, so a group that merely waits for a spare is not selected.
      if (pd && MemberStale(*pd)) return true;
    }
    return false;
  };
  if (rebuilding_dg_ >= 0) {
    const kvapi::DriveGroupConfig* dg = Dg(rebuilding_dg_);
    // Returning here avoids repeated started events and keeps another group from cutting in: if DG
    // 2 is rebuilding when DG 0 gets a stale member, DG 0 waits.
    if (dg && needs(*dg)) return;
  }
  rebuilding_dg_ = -1;
  for (int id : DgIds()) {
    kvapi::DriveGroupConfig* dg = Dg(id);
    if (!needs(*dg)) continue;
    rebuilding_dg_ = id;
    Emit(kEvDgRebuildStarted, kvapi::EVS_INFO,
         {{"dg_id", std::to_string(id)}, {"speed", SpeedName(dg->rebuild_speed())}});
    for (int pd_id : Members(*dg)) {
      kvapi::PhysicalDriveConfig* pd = pd_id >= 0 ? Pd(pd_id) : nullptr;
      if (pd && MemberStale(*pd)) Emit(kEvPdRebuildStarted, kvapi::EVS_INFO, PdKeys(*pd));
    }
    break;
  }
}

// Brings the model up to the given time and tells whether that added pending events. The interval
// is split at a scheduled check's start, so the check gets just the time that remains after it.
bool Model::Advance(double now) {
  size_t events_before = pending_.size();
  if (now < last_tick_) {  // the clock went back: start counting again from here
    last_tick_ = now;
    return false;
  }
  // A check the schedule starts in this interval begins at its own time.
  double due = CcDueTime(last_tick_, now);
  // A negative value means that no check starts in this interval.
  if (due >= 0) {
    RunUntil(due);
    // Set explicitly because RunUntil returns without touching event_time_ when there is no time
    // to cover.
    event_time_ = due;
    CcMaybeSchedule(due);
  }
  RunUntil(now);
  event_time_ = now;
  return pending_.size() > events_before;
}

// Runs in steps that end at the nearest completion: find the shortest remaining job, move every
// running job by that time, handle what finished, then spend the rest of the budget. The budget is
// scaled time, so 2 units of clock time at a time_scale of 10 give 20 to spend.
void Model::RunUntil(double until) {
  if (until <= last_tick_) return;
  double budget = (until - last_tick_) * options_.time_scale;
  double t = last_tick_;
  last_tick_ = until;
  event_time_ = t;
  const double spb = static_cast<double>(kBlock / kSector);  // sectors per block

  // A step may have zero length, when a job is already at its end, so the guard also bounds loops
  // that use up no budget.
  for (int guard = 0; budget > 0 && guard < 100000; ++guard) {
    double step = budget;
    bool any = false;
    // Shortens the step to this job's remaining time. With a budget of 20 and 300 sectors left at
    // a rate of 100, the step becomes 3. A job at or past its end gives 0 and completes in this
    // step.
    auto consider = [&](uint64_t pos, uint64_t end, double rate) {
      any = true;
      double left = pos >= end ? 0.0 : static_cast<double>(end - pos) / rate;
      step = std::min(step, left);
    };
    // Rebuild of the selected DG: all its stale members together.
    kvapi::DriveGroupConfig* rdg = rebuilding_dg_ >= 0 ? Dg(rebuilding_dg_) : nullptr;
    uint64_t rend = 0;
    double rrate = 0;
    // These members share one end and rate but keep their own positions, so one that joined later
    // also finishes later.
    std::vector<kvapi::PhysicalDriveConfig*> rebuilding;
    if (rdg) {
      rend = static_cast<uint64_t>(MemberBlocks(*rdg) * spb);
      rrate = RebuildRate(rdg->rebuild_speed()) / kSector;
      for (int id : Members(*rdg)) {
        kvapi::PhysicalDriveConfig* pd = id >= 0 ? Pd(id) : nullptr;
        if (pd && MemberStale(*pd)) {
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
    for (int id : DgIds()) {
      kvapi::DriveGroupConfig* dg = Dg(id);
      // A group with a lost or stale member is skipped but keeps its sync_pos, so it resumes from
      // there once it is whole again.
      if (!SyncActive(*dg)) continue;
      // Resync takes precedence over initialisation when both flags are set, and the completion
      // code below follows the same order.
      double rate = (dg->flags() & kvapi::DGF_RESYNC)      ? kResyncRate
                    : (dg->flags() & kvapi::DGF_ZERO_INIT) ? kInitRateForeground
                                                           : kInitRateBackground;
      Sync s{dg, static_cast<uint64_t>(MemberBlocks(*dg) * spb), rate / kSector};
      consider(dg->sync_pos(), s.end, s.rate);
      syncing.push_back(s);
    }
    // The consistency check's current sub-task.
    kvapi::CCTask* task = config_.mutable_cc_conf()->mutable_cur_task();
    kvapi::CCSubTask* sub = nullptr;
    uint64_t cend = 0;
    const double crate = kCcRate / kSector;
    if (task->running() && task->cur_idx() < static_cast<uint32_t>(task->sub_tasks_size())) {
      sub = task->mutable_sub_tasks(static_cast<int>(task->cur_idx()));
      // A sub-task that has not started, has ended or was aborted takes no time, and clearing the
      // pointer also keeps it from being completed below.
      if (sub->started_epoch() == 0 || sub->end_epoch() != 0 || sub->aborted()) {
        sub = nullptr;
      } else {
        cend = CcTargetPos(*sub);
        consider(sub->cur_pos(), cend, crate);
      }
    }
    if (!any) break;

    // Snaps to the end from half a sector away, so floating-point error cannot leave a last sector
    // for another tiny step. With an end of 1000, 999.6 becomes 1000 while 999.4 is floored to
    // 999.
    auto move = [&](uint64_t pos, uint64_t end, double rate) -> uint64_t {
      if (pos >= end) return end;
      double np = static_cast<double>(pos) + step * rate;
      if (np >= static_cast<double>(end) - 0.5) return end;
      return static_cast<uint64_t>(std::floor(np));
    };
    for (auto* pd : rebuilding) pd->set_rebuild_pos(move(pd->rebuild_pos(), rend, rrate));
    for (auto& s : syncing) s.dg->set_sync_pos(move(s.dg->sync_pos(), s.end, s.rate));
    if (sub) sub->set_cur_pos(move(sub->cur_pos(), cend, crate));
    budget -= step;
    // Converts back to clock time: a step of 3 at a time_scale of 10 moves the clock by 0.3.
    t += step / options_.time_scale;
    event_time_ = t;

    // Completions, at the moment they happened.
    bool finished_member = false;
    for (auto* pd : rebuilding) {
      if (pd->rebuild_pos() < rend) continue;
      pd->set_flags(pd->flags() & ~static_cast<uint32_t>(kvapi::PDF_DEGRADED));
      pd->set_rebuild_pos(0);
      Emit(kEvPdRebuildDone, kvapi::EVS_INFO, PdKeys(*pd));
      finished_member = true;
    }
    // The group is done when no stale member remains. Members that are still lost do not hold the
    // event back.
    if (finished_member && rdg) {
      bool more = false;
      for (int id : Members(*rdg)) {
        const kvapi::PhysicalDriveConfig* pd = id >= 0 ? Pd(id) : nullptr;
        more |= pd != nullptr && MemberStale(*pd);
      }
      if (!more) Emit(kEvDgRebuildDone, kvapi::EVS_INFO, {{"dg_id", std::to_string(rdg->dg_id())}});
    }
    for (auto& s : syncing) {
      if (s.dg->sync_pos() < s.end) continue;
      // Read before the flags are cleared, because it also picks the event below. If
      // initialisation was pending too, its flag survives a resync and it starts from position 0
      // in the next step.
      bool resync = (s.dg->flags() & kvapi::DGF_RESYNC) != 0;
      uint32_t clear =
          resync ? kvapi::DGF_RESYNC : (kvapi::DGF_INIT | kvapi::DGF_ZERO_INIT | kvapi::DGF_DIRTY);
      s.dg->set_flags(s.dg->flags() & ~clear);
      s.dg->set_sync_pos(0);
      Emit(resync ? kEvDgResyncDone : kEvDgInitDone, kvapi::EVS_INFO,
           {{"dg_id", std::to_string(s.dg->dg_id())}});
    }
    if (sub && sub->cur_pos() >= cend) CcCompleteSubtask(sub);
    // Runs inside the loop so that the next group's rebuild starts when the previous one ends and
    // gets the rest of the budget.
    Reconcile();
    EmitTransitions();
  }
  event_time_ = until;
}

}  // namespace sim
