// The time part of the model: rebuild, initialisation, resync and
// consistency-check positions move lazily, by the wall-clock time elapsed
// since the previous call times the time scale, and every completion is
// applied at the moment it happened. Also what a change of state starts at
// once: hot-spare takeovers, the choice of the DG to rebuild, aborting a
// check whose DG stops being OPTIMAL.
#pragma once

#include "sim/checks/checks.h"
#include "sim/drives/drives.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"

namespace sim {

class Progress {
 public:
  // time_scale: simulated seconds per wall-clock second (0 freezes progress).
  // Everything given must outlive the part.
  Progress(double time_scale, Drives* drives, Groups* groups, Checks* checks, Journal* journal)
      : time_scale_(time_scale),
        drives_(drives),
        groups_(groups),
        checks_(checks),
        journal_(journal) {}

  // Counts from now on (at start: time while stopped does not count).
  void Reset(double now) { last_tick_ = now; }
  // Moves everything to now. Returns whether anything other than positions changed.
  bool Advance(double now);
  // Takeovers, rebuild choice and check health after a change.
  void Reconcile();

 private:
  // What moves during one step: the DG being rebuilt, the DGs initialising or
  // resyncing, the check's current sub-task (progress.cc).
  struct Running;

  void RunUntil(double until);
  Running Collect() const;
  void Complete(const Running& running);
  void CompleteRebuild(const Running& running);
  void CompleteSyncs(const Running& running);
  void HotspareTakeovers();
  void SelectRebuild();

  double time_scale_;
  Drives* drives_;
  Groups* groups_;
  Checks* checks_;
  Journal* journal_;
  double last_tick_ = 0;
};

}  // namespace sim
