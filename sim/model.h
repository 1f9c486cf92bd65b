// The simulated daemon's state and behaviour, one method per KavroAPI method.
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
// narrow interface: drives (sim/drives.h), groups (sim/groups.h), targets
// (sim/targets.h), consistency check (sim/checks.h), LED and SED
// configuration (sim/config_store.h), events (sim/journal.h) and progress over
// time (sim/progress.h); the methods that span drives, groups and VDs are in
// sim/*_methods.h. The model keeps the one lock (every method takes it, through
// the gate each part is given), the commit and rollback of changes, and the
// persistence.
#pragma once

#include <grpcpp/support/status.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"
#include "sim/checks.h"
#include "sim/clock.h"
#include "sim/config_store.h"
#include "sim/drive_methods.h"
#include "sim/drives.h"
#include "sim/events.h"
#include "sim/gate.h"
#include "sim/group_methods.h"
#include "sim/groups.h"
#include "sim/inventory.h"
#include "sim/journal.h"
#include "sim/progress.h"
#include "sim/random.h"
#include "sim/targets.h"
#include "sim/volume_methods.h"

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
  kv::Error Start();

  // Identity halves for VersionReply.
  void Identity(uint64_t* low, uint64_t* high);

  grpc::Status NVMeDriveList(kvapi::NVMeDriveListReply* reply);
  grpc::Status NVMeDriveListPath(kvapi::NVMeDriveListPathReply* reply);
  grpc::Status SCSIDriveList(kvapi::SCSIDriveListReply* reply);

  grpc::Status PhysicalDriveCreate(const kvapi::PhysicalDriveCreateRequest& req,
                                   kvapi::PhysicalDriveCreateReply* reply);
  grpc::Status PhysicalDriveList(const kvapi::PhysicalDriveListRequest& req,
                                 kvapi::PhysicalDriveListReply* reply);
  grpc::Status PhysicalDriveListID(kvapi::PhysicalDriveListIDReply* reply);
  grpc::Status PhysicalDriveDescribe(const kvapi::PhysicalDriveDescribeRequest& req,
                                     kvapi::PhysicalDriveDescribeReply* reply);
  grpc::Status PhysicalDriveDelete(const kvapi::PhysicalDriveDeleteRequest& req,
                                   kvapi::PhysicalDriveDeleteReply* reply);
  grpc::Status PhysicalDriveReplace(const kvapi::PhysicalDriveReplaceRequest& req);
  grpc::Status PhysicalDriveEdit(const kvapi::PhysicalDriveEditRequest& req);

  grpc::Status DriveGroupCreate(const kvapi::DriveGroupCreateRequest& req,
                                kvapi::DriveGroupCreateReply* reply);
  grpc::Status DriveGroupEdit(const kvapi::DriveGroupEditRequest& req);
  grpc::Status DriveGroupList(const kvapi::DriveGroupListRequest& req,
                              kvapi::DriveGroupListReply* reply);
  grpc::Status DriveGroupListID(kvapi::DriveGroupListIDReply* reply);
  grpc::Status DriveGroupDescribe(const kvapi::DriveGroupDescribeRequest& req,
                                  kvapi::DriveGroupDescribeReply* reply);
  grpc::Status DriveGroupDelete(const kvapi::DriveGroupDeleteRequest& req,
                                kvapi::DriveGroupDeleteReply* reply);

  grpc::Status VirtualDriveCreate(const kvapi::VirtualDriveCreateRequest& req,
                                  kvapi::VirtualDriveCreateReply* reply);
  grpc::Status VirtualDriveEdit(const kvapi::VirtualDriveEditRequest& req);
  grpc::Status VirtualDriveList(const kvapi::VirtualDriveListRequest& req,
                                kvapi::VirtualDriveListReply* reply);
  grpc::Status VirtualDriveListID(const kvapi::VirtualDriveListIDRequest& req,
                                  kvapi::VirtualDriveListIDReply* reply);
  grpc::Status VirtualDriveDescribe(const kvapi::VirtualDriveDescribeRequest& req,
                                    kvapi::VirtualDriveDescribeReply* reply);
  grpc::Status VirtualDriveDelete(const kvapi::VirtualDriveDeleteRequest& req,
                                  kvapi::VirtualDriveDeleteReply* reply);

  grpc::Status NVMeoFTargetCreate(const kvapi::NVMeoFTargetCreateRequest& req,
                                  kvapi::NVMeoFTargetCreateReply* reply);
  grpc::Status NVMeoFTargetDelete(const kvapi::NVMeoFTargetDeleteRequest& req,
                                  kvapi::NVMeoFTargetDeleteReply* reply);
  grpc::Status NVMeoFTargetList(kvapi::NVMeoFTargetListReply* reply);
  grpc::Status NVMeoFTargetDescribe(const kvapi::NVMeoFTargetDescribeRequest& req,
                                    kvapi::NVMeoFTargetDescribeReply* reply);
  grpc::Status NVMeoFTargetExport(const kvapi::NVMeoFTargetExportRequest& req,
                                  kvapi::NVMeoFTargetExportReply* reply);
  grpc::Status NVMeoFTargetUnexport(const kvapi::NVMeoFTargetUnexportRequest& req,
                                    kvapi::NVMeoFTargetUnexportReply* reply);
  grpc::Status RemoteTargetConnect(const kvapi::RemoteTargetConnectRequest& req,
                                   kvapi::RemoteTargetConnectReply* reply);
  grpc::Status RemoteTargetDisconnect(const kvapi::RemoteTargetDisconnectRequest& req,
                                      kvapi::RemoteTargetDisconnectReply* reply);
  grpc::Status RemoteTargetList(kvapi::RemoteTargetListReply* reply);

  grpc::Status ConfigEdit(const kvapi::ConfigEditRequest& req);
  grpc::Status ConfigDescribe(const kvapi::ConfigDescribeRequest& req,
                              kvapi::ConfigDescribeReply* reply);
  grpc::Status ConfigDelete(const kvapi::ConfigDeleteRequest& req);

  grpc::Status EventList(const kvapi::EventListRequest& req, kvapi::EventListReply* reply);
  // The same reply, encoded (appended to reply): what the service sends.
  grpc::Status EventListEncoded(const kvapi::EventListRequest& req, std::string* reply);
  grpc::Status EventDelete(const kvapi::EventDeleteRequest& req);
  grpc::Status EventJson(kvapi::EventJsonReply* reply);

  grpc::Status CCSetScheduleMode(const kvapi::CCSetScheduleModeRequest& req);
  grpc::Status CCSetPolicy(const kvapi::CCSetPolicyRequest& req);
  grpc::Status CCSetExcludedDGs(const kvapi::CCSetExcludedDGsRequest& req);
  grpc::Status CCDescribe(kvapi::CCDescribeReply* reply);
  grpc::Status CCStartManualTask(const kvapi::CCStartManualTaskRequest& req);
  grpc::Status CCStopCurrentTask();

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
  kv::Error OpenStateDir(bool* fresh, bool* migrated);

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
  ConfigStore settings_;
  Progress progress_;
  DriveMethods drive_methods_;
  GroupMethods group_methods_;
  VolumeMethods volume_methods_;
};

}  // namespace sim
