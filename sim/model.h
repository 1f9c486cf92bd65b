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
// drive image. All methods lock one mutex.
#pragma once

#include <grpcpp/support/status.h>

#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"
#include "sim/clock.h"
#include "sim/events.h"
#include "sim/inventory.h"

namespace sim {

struct ModelOptions {
  std::string state_dir;  // empty: nothing is written (tests)
  Inventory inventory;
  double time_scale = 1.0;  // simulated seconds per wall-clock second; 0 freezes progress
  std::string version = "sim";
  uint64_t seed_events = 0;  // replace the event log by this many synthetic events at start
};

class Model {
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
  using Keys = std::map<std::string, std::string>;

  // --- model.cc: lifecycle, commit, events ---
  // Advances progress to now and commits what completed. Lock held.
  void Tick();
  // Runs fn; commits on success, restores everything on failure. Lock held.
  grpc::Status Mutate(const std::function<grpc::Status()>& fn);
  grpc::Status Commit();
  // Appends the pending events to the log.
  void FlushEvents();
  void Emit(uint64_t type, kvapi::EventSeverity severity, Keys keys, uint64_t version = 1);
  void EmitTransitions();
  void SyncDerived();
  void WriteMetadataCopies(int64_t now);
  void NewState();
  uint64_t NewUuid();

  // --- model_access.cc: lookups ---
  kvapi::PhysicalDriveConfig* Pd(int pd_id);
  kvapi::DriveGroupConfig* Dg(int dg_id);
  int PdIdByGuid(const std::string& guid) const;
  const Drive* DriveOf(const kvapi::PhysicalDriveConfig& pd) const;
  int DriveIndexOf(const kvapi::PhysicalDriveConfig& pd) const;
  std::vector<int> PdIds() const;
  std::vector<int> DgIds() const;
  // Member PD IDs by position (-1 where the GUID names no PD).
  std::vector<int> Members(const kvapi::DriveGroupConfig& dg) const;
  uint64_t PdUsableBlocks(const kvapi::PhysicalDriveConfig& pd) const;
  uint64_t MemberBlocks(const kvapi::DriveGroupConfig& dg) const;
  uint64_t PdSectors(const kvapi::PhysicalDriveConfig& pd) const;
  std::vector<int> HotspareScope(const std::string& guid) const;  // -1 for global
  void RemoveHotspare(const std::string& guid);

  // --- model_state.cc: derived states ---
  bool MemberLost(const kvapi::PhysicalDriveConfig& pd) const;
  bool MemberStale(const kvapi::PhysicalDriveConfig& pd) const;
  kvapi::PhysicalDriveState PdState(const kvapi::PhysicalDriveConfig& pd) const;
  kvapi::DriveGroupState DgState(const kvapi::DriveGroupConfig& dg) const;
  bool DgServes(const kvapi::DriveGroupConfig& dg) const;
  bool DgHasLostOrStale(const kvapi::DriveGroupConfig& dg) const;
  // The DG whose background work is running, as reported for dg.
  int RunningDgFor(const kvapi::DriveGroupConfig& dg) const;
  bool SyncActive(const kvapi::DriveGroupConfig& dg) const;
  void SyncPositions(const kvapi::DriveGroupConfig& dg, uint64_t* cur, uint64_t* end) const;

  // --- model_progress.cc: time, rebuild, init, hot spares ---
  // Returns whether anything other than positions changed.
  bool Advance(double now);
  // Moves progress from last_tick_ to until, applying completions on the way.
  void RunUntil(double until);
  void Reconcile();
  void HotspareTakeovers();
  void SelectRebuild();
  void StartRebuildOfMember(kvapi::PhysicalDriveConfig* pd);

  // --- model_pd.cc ---
  kvapi::PhysicalDriveAbstract PdAbstract(const kvapi::PhysicalDriveConfig& pd) const;
  grpc::Status EditMarker(kvapi::PhysicalDriveConfig* pd, const std::string& val);
  grpc::Status EditHotspare(kvapi::PhysicalDriveConfig* pd, const std::string& val);
  Keys PdKeys(const kvapi::PhysicalDriveConfig& pd) const;

  // --- model_dg.cc ---
  kvapi::DriveGroupAbstract DgAbstract(const kvapi::DriveGroupConfig& dg) const;
  void ReleaseMember(kvapi::PhysicalDriveConfig* pd);

  // --- model_vd.cc / model_targets.cc ---
  kvapi::VirtualDriveConfig* Vd(int dg_id, int vd_id);
  std::vector<int> PortsOf(int dg_id, int vd_id) const;
  void Unexport(int dg_id, int vd_id, int port_id);
  void RefreshExportedFlag(int dg_id, int vd_id);
  void CreateDefaultPorts();

  // --- cc.cc / cc_progress.cc: consistency check ---
  bool CcRunningOn(int dg_id) const;
  kvapi::CCPolicy EffectivePolicy(kvapi::CCPolicy requested) const;
  grpc::Status StartCcTask(const std::vector<int>& dg_ids, kvapi::CCPolicy policy,
                           const std::string& kind);
  void CcBeginSubtask();
  void CcFinishTask(bool stopped);
  uint32_t CcErrorsFor(const kvapi::DriveGroupConfig& dg) const;
  uint64_t CcTargetPos(const kvapi::CCSubTask& sub) const;
  void CcCompleteSubtask(kvapi::CCSubTask* sub);
  void CcCheckHealth();
  // When in [from, to] the schedule starts a check, or -1.
  double CcDueTime(double from, double to) const;
  void CcMaybeSchedule(double now);
  int64_t CcNextSchedule(double now) const;
  // Marks every slot up to now as done, so only later slots start a check.
  void CcResetSchedule(double now);

  // --- config_store.cc ---
  static kvapi::LedConfig DefaultLedConfig();

  ModelOptions options_;
  const Clock* clock_;
  std::mutex mu_;

  kvapi::KavroConfig config_;
  EventLog events_;
  std::vector<Event> pending_;

  // Runtime state (rebuilt from the configuration at start).
  double last_tick_ = 0;
  double event_time_ = 0;  // time stamped on events being emitted
  int rebuilding_dg_ = -1;
  std::map<int, kvapi::DriveGroupState> seen_state_;
  int64_t cc_last_scheduled_ = 0;
  std::mt19937_64 rng_;
};

}  // namespace sim
