// The drive-group part of the model: the DG records with their VDs (dg_map),
// which DG is being rebuilt, the state each DG last reported (so that a change
// of state becomes an event), and the rules that read them: members, member
// size, DG state, initialisation and resync positions.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kavroapi.pb.h"
#include "sim/drives/drives.h"
#include "sim/events/journal.h"

namespace sim {

class Groups {
 public:
  // What is not in the configuration, kept with it through a change.
  struct Runtime {
    int rebuilding = -1;  // the DG whose rebuild runs, or -1
    std::map<int, kvapi::DriveGroupState> seen;
  };

  // config, drives and journal must outlive the part.
  Groups(kvapi::KavroConfig* config, const Drives* drives, Journal* journal)
      : config_(config), drives_(drives), journal_(journal) {}

  kvapi::DriveGroupConfig* Dg(int id);
  const kvapi::DriveGroupConfig* Dg(int id) const;
  kvapi::VirtualDriveConfig* Vd(int dg_id, int vd_id);
  std::vector<int> Ids() const;  // ascending
  void Put(const kvapi::DriveGroupConfig& dg) { (*config_->mutable_dg_map())[dg.dg_id()] = dg; }
  // Removes the DG and what is known of it (its last state, its rebuild).
  void Erase(int id);

  // Member PD IDs by position (-1 where the GUID names no PD).
  std::vector<int> Members(const kvapi::DriveGroupConfig& dg) const;
  // 4096-byte blocks each member contributes.
  uint64_t MemberBlocks(const kvapi::DriveGroupConfig& dg) const;
  kvapi::DriveGroupState State(const kvapi::DriveGroupConfig& dg) const;
  bool Serves(const kvapi::DriveGroupConfig& dg) const;  // not FAILED or RESCUE
  bool HasLostOrStale(const kvapi::DriveGroupConfig& dg) const;
  // Whether its initialisation or resync moves now.
  bool SyncActive(const kvapi::DriveGroupConfig& dg) const;
  // Initialisation or resync position and end, in sectors of a member (0, 0 when none).
  void SyncPositions(const kvapi::DriveGroupConfig& dg, uint64_t* cur, uint64_t* end) const;

  // The rebuild: which DG, as reported for dg (its own ID while its own
  // initialisation or resync runs), and marking a member for rebuild.
  int Rebuilding() const { return runtime_.rebuilding; }
  void SetRebuilding(int dg_id) { runtime_.rebuilding = dg_id; }
  int RunningFor(const kvapi::DriveGroupConfig& dg) const;
  void StartMemberRebuild(kvapi::PhysicalDriveConfig* pd);

  // Takes the current states as seen (at start: no events for them).
  void RecordStates();
  // An event for every DG whose state changed since it was last seen.
  void EmitTransitions();
  // VD states and the used and free blocks follow the DGs.
  void SyncDerived();

  const Runtime& runtime() const { return runtime_; }
  void Restore(Runtime runtime) { runtime_ = std::move(runtime); }

 private:
  kvapi::KavroConfig* config_;
  const Drives* drives_;
  Journal* journal_;
  Runtime runtime_;
};

}  // namespace sim
