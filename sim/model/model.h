// The simulated daemon's state and behaviour.
//
// The persisted part is a kvapi::KavroConfig (PDs in pd_map_v3, DGs with their
// VDs in dg_map, hot spares, exported ports, LED, SED and CC configuration);
// progress positions (rebuild, initialisation, resync, consistency check) live
// in it too and advance lazily: every call first moves them by the wall-clock
// time elapsed since the previous call times the time scale, applying any
// completion at the moment it happened. A refused request leaves everything
// as it was (requests are validated first, and a change is committed only
// when the whole request succeeded). Every committed change bumps
// config_epoch, saves the state and writes the metadata copy on every PD's
// drive image.
//
// The model is composed of parts, each with its own share of the state and a
// narrow interface: drives (sim/drives/drives.h), groups (sim/groups/groups.h), targets
// (sim/targets/targets.h), consistency check (sim/checks/checks.h), LED and SED
// configuration (sim/config/config_store.h), events (sim/events/journal.h) and progress over
// time (sim/progress/progress.h); the methods that span drives, groups and VDs are in
// sim/methods. Each KavroAPI method is a method of one part, which the
// service binds directly. The model keeps the one lock (every method takes it, through
// the gate each part is given), the commit and rollback of changes, and the
// persistence.
#pragma once

#include <grpcpp/support/status.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"
#include "sim/checks/checks.h"
#include "sim/common/clock.h"
#include "sim/common/gate.h"
#include "sim/common/random.h"
#include "sim/config/config_store.h"
#include "sim/drives/drives.h"
#include "sim/events/journal.h"
#include "sim/groups/groups.h"
#include "sim/methods/drive_methods.h"
#include "sim/methods/group_methods.h"
#include "sim/methods/virtual_drive_methods.h"
#include "sim/progress/progress.h"
#include "sim/store/event_log.h"
#include "sim/store/inventory.h"
#include "sim/targets/targets.h"

namespace sim {

struct ModelOptions {
  std::string state_dir;  // empty: nothing is written (tests)
  Inventory inventory;
  double time_scale = 1.0;  // simulated seconds per wall-clock second; 0 freezes progress
  std::string version = "sim";
  uint64_t seed_events = 0;  // replace the event log by this many synthetic events at start
};

class Model final : private Gate {
 public:
  Model(ModelOptions options, const Clock* clock);

  // Loads the saved state (or starts a new one; a damaged one is refused),
  // creates the drive images, installs the event catalogue and records the
  // start. Writes the configuration only when the start changed it.
  base::Error Start();

  // Identity halves for VersionReply.
  void Identity(uint64_t* low, uint64_t* high);

  // The parts that answer the methods of KavroAPI, each through this model's
  // gate: the service binds their methods directly.
  DriveMethods& drive_methods() { return drive_methods_; }
  GroupMethods& group_methods() { return group_methods_; }
  VirtualDriveMethods& virtual_drive_methods() { return virtual_drive_methods_; }
  Targets& targets() { return targets_; }
  ConfigStore& config_store() { return config_store_; }
  Journal& journal() { return journal_; }
  Checks& checks() { return checks_; }

  // For tests: the current configuration (after advancing progress) and log.
  kvapi::KavroConfig Snapshot();
  std::vector<Event> AllEvents();

 private:
  // The gate: lock, bring progress up to now, run (and commit or undo).
  grpc::Status Read(const Body& body) override;
  grpc::Status Change(const Body& body) override;

  // Advances progress to now and commits what completed. Lock held.
  void Tick();
  // Saves the configuration with a new epoch, writes the metadata copies and
  // logs the pending events.
  grpc::Status Commit();
  void SyncDerived();
  void WriteMetadataCopies(int64_t now);
  void NewState();
  // At start: the state directory laid out as a host tree, the saved state
  // and event log read. fresh: no configuration was saved; migrated: it came
  // from an older simulator's file.
  base::Error OpenStateDir(bool* fresh, bool* migrated);
  base::Error InstallCatalogue(const std::string& dir, const std::string& catalogue_dir);

  ModelOptions options_;
  const Clock* clock_;
  std::mutex mu_;
  kvapi::KavroConfig config_;
  Random random_;

  Journal journal_;
  Drives drives_;
  Groups groups_;
  Checks checks_;
  Targets targets_;
  ConfigStore config_store_;
  Progress progress_;
  DriveMethods drive_methods_;
  GroupMethods group_methods_;
  VirtualDriveMethods virtual_drive_methods_;
};

}  // namespace sim
