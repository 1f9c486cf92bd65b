/*
 * Holds the simulator's configuration in memory and carries each change through to disk and the
 * event log. Start loads or creates the state; afterwards Tick applies the progress made since the
 * last call, and Mutate runs a change that it can roll back. Both follow with Reconcile,
 * EmitTransitions and Commit, which saves the configuration before the queued events are written.
 * The configuration, the pending events and the last seen group states are shared by these steps,
 * so they must run under the one mutex; Start, Identity, Snapshot and AllEvents take it
 * themselves.
 */
#include "sim/model.h"

#include <google/protobuf/util/message_differencer.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/atomic_file.h"
#include "host/paths.h"
#include "sim/events_catalogue.h"
#include "sim/events_seed.h"
#include "sim/model_rules.h"
#include "sim/persist.h"

namespace sim {

namespace {

// Cuts the enum prefix at the first underscore only, so DGS_PARTIALLY_DEGRADED becomes
// PARTIALLY_DEGRADED. A name without an underscore is returned whole.
std::string StateName(kvapi::DriveGroupState s) {
  std::string n = kvapi::DriveGroupState_Name(s);
  auto u = n.find('_');
  return u == std::string::npos ? n : n.substr(u + 1);
}

}  // namespace

// Leaves a complete default configuration in memory, which Start replaces if it finds a saved one.
// A negative time scale is raised to 0, which freezes progress.
Model::Model(ModelOptions options, const Clock* clock)
    : options_(std::move(options)), clock_(clock), rng_(std::random_device{}()) {
  if (options_.time_scale < 0) options_.time_scale = 0;
  last_tick_ = clock_->Now();
  event_time_ = last_tick_;
  NewState();
}

// Draws again on zero, so a caller never gets 0 as an ID.
uint64_t Model::NewUuid() {
  uint64_t v = 0;
  while (v == 0) v = rng_();
  return v;
}

void Model::NewState() {
  config_.Clear();
  config_.set_uuid_low(NewUuid());
  config_.set_uuid_high(NewUuid());
  config_.set_config_ver(3);
  config_.set_kavro_ver(0x010000);
  *config_.mutable_led_conf() = DefaultLedConfig();
  config_.mutable_cc_conf()->set_schedule_mode(kvapi::CCS_OFF);
  config_.mutable_cc_conf()->set_policy(kvapi::CCP_STOP_ON_ERROR);
  CreateDefaultPorts();
}

// The order matters: saved state and event log are read first, then start events are queued, then
// the configuration is reconciled and compared with what was loaded. An error returns at once, and
// steps already done on disk remain.
kv::Error Model::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string& dir = options_.state_dir;
  namespace fs = std::filesystem;
  // Without a state directory fresh stays true, so the start ends in Commit, which then writes no
  // files of its own.
  bool fresh = true, migrated = false;
  if (!dir.empty()) {
    // The directory holds SED key hashes (configuration and drive images).
    if (auto e = host::MakeDirs(dir, 0700)) return e;
    if (::chmod(dir.c_str(), 0700) != 0) {
      return kv::Error::Plain("cannot chmod " + dir + ": " + std::strerror(errno));
    }
    RemoveStaleTemporaries(dir);
    std::vector<std::string> images;
    for (const Drive& d : options_.inventory.drives) {
      images.push_back(DriveImagePath(dir, d.DevName()));
    }
    // Three outcomes: an error ends the start, an empty result keeps the constructor's
    // configuration, and a value replaces it.
    auto loaded = LoadState(dir, images);
    if (!loaded.Ok()) return loaded.Err();
    if (loaded->has_value()) {
      config_ = std::move((*loaded)->config);
      fresh = false;
      migrated = (*loaded)->migrated;
    }
    events_ = EventLog((fs::path(dir) / "events.jsonl").string());
    if (auto e = events_.Load()) return e;
    for (const Drive& d : options_.inventory.drives) {
      if (auto e = EnsureDriveImage(dir, d.DevName(), d.capacity)) return e;
      // The controller's device node, as /dev/nvme<N> exists on a real host
      // (the client checks that the names it is given exist): an empty file.
      if (!d.Controller().empty()) {
        // The leading slash has to go, because fs::path drops the left side when the right one is
        // absolute. /dev/nvme0 thus lands in dev/nvme0 under the state directory.
        fs::path node = fs::path(dir) / d.Controller().substr(1);
        if (!fs::exists(node)) {
          if (auto e = host::AtomicWriteFile(node.string(), "", 0644)) return e;
        }
      }
    }
    // The event catalogue where `kavroctl list event` looks for it when
    // KAVRO_HOST_ROOT is the state directory.
    fs::path catalogue = fs::path(dir) / std::string(host::fixed::kEventCatalogue).substr(1);
    if (auto e = host::MakeDirs(catalogue.parent_path().string(), 0755)) return e;
    // Rewritten only when it differs: a restart alone writes nothing.
    std::ifstream current(catalogue, std::ios::binary);
    // A file that cannot be opened reads as empty text and is compared like any other content.
    std::string text((std::istreambuf_iterator<char>(current)), std::istreambuf_iterator<char>());
    if (text != CatalogueJson()) {
      if (auto e = host::AtomicWriteFile(catalogue.string(), CatalogueJson(), 0644)) return e;
    }
  }
  double now = clock_->Now();
  // Runs after the log was loaded, which it replaces, and before the start events are queued, so
  // those follow the synthetic ones.
  if (options_.seed_events > 0) {
    if (auto e = events_.Reset(SyntheticEvents(options_.seed_events, static_cast<int64_t>(now)))) {
      return e;
    }
  }
  last_tick_ = now;
  // Emit stamps events with this value, so it has to be set before the first one below.
  event_time_ = now;
  CcResetSchedule(now);
  // Takes the loaded states as the baseline, so EmitTransitions reports what Reconcile changes and
  // not the states the groups were saved in.
  seen_state_.clear();
  for (int id : DgIds()) seen_state_[id] = DgState(*Dg(id));
  for (int id : PdIds()) {
    const kvapi::PhysicalDriveConfig& pd = *Pd(id);
    if (DriveOf(pd) == nullptr) Emit(kEvPdMissing, kvapi::EVS_ERROR, PdKeys(pd));
  }
  Emit(kEvServiceStarted, kvapi::EVS_INFO, {{"version", options_.version}});
  Emit(kEvFreeText, kvapi::EVS_INFO,
       {{"detail",
         "Simulator: " + std::to_string(options_.inventory.drives.size()) +
             " NVMe drive(s), time scale " + std::to_string(options_.time_scale) +
             (dir.empty() ? std::string(", state kept in memory") : ", state directory " + dir)}});
  // Copied before Reconcile and SyncDerived, so the comparison below also notices a change in
  // derived fields alone.
  const kvapi::KavroConfig loaded = config_;
  Reconcile();
  EmitTransitions();
  SyncDerived();
  // A restart alone changes nothing: the configuration is written only when
  // it is new, moves from the old place, or the start itself changed it.
  if (!fresh && !migrated && google::protobuf::util::MessageDifferencer::Equals(loaded, config_)) {
    // The start events are logged even though the configuration is not saved.
    FlushEvents();
    return {};
  }
  grpc::Status s = Commit();
  if (!s.ok()) return kv::Error::Plain(s.error_message());
  // The old file goes only after Commit has saved the new one; before that it may be the only
  // copy. Failing to remove it does not fail the start.
  if (migrated) {
    std::error_code ec;
    fs::remove(fs::path(dir) / kLegacyStateFileName, ec);
  }
  return {};
}

void Model::Identity(uint64_t* low, uint64_t* high) {
  std::lock_guard<std::mutex> lock(mu_);
  *low = config_.uuid_low();
  *high = config_.uuid_high();
}

// Expects the lock to be held. There is no request to refuse here, so a failed commit is only
// printed: the progress stays in memory and its events stay queued.
void Model::Tick() {
  double now = clock_->Now();
  event_time_ = now;
  if (Advance(now)) {
    Reconcile();
    EmitTransitions();
    grpc::Status s = Commit();
    if (!s.ok()) std::fprintf(stderr, "kavro_server: %s\n", s.error_message().c_str());
  }
  // Events of the request that follows carry the present time, whatever moment Advance worked
  // with.
  event_time_ = now;
}

// Runs fn as a transaction: if it or the commit fails, the state saved here is put back and the
// caller gets that error. fn may therefore change the configuration before it is sure to succeed.
grpc::Status Model::Mutate(const std::function<grpc::Status()>& fn) {
  kvapi::KavroConfig saved = config_;
  int saved_rebuild = rebuilding_dg_;
  auto saved_seen = seen_state_;
  int64_t saved_cc = cc_last_scheduled_;
  // Emit only appends, so cutting the queue back to this length removes just the new events: with
  // 2 queued before and 3 added, the first 2 remain.
  size_t saved_pending = pending_.size();
  auto restore = [&] {
    config_ = std::move(saved);
    rebuilding_dg_ = saved_rebuild;
    seen_state_ = std::move(saved_seen);
    cc_last_scheduled_ = saved_cc;
    pending_.resize(saved_pending);
  };
  grpc::Status s = fn();
  if (!s.ok()) {
    restore();
    return s;
  }
  Reconcile();
  EmitTransitions();
  // An event alone is enough to commit, which raises the epoch even if the configuration is equal.
  if (pending_.empty() && google::protobuf::util::MessageDifferencer::Equals(saved, config_)) {
    return s;  // nothing changed
  }
  grpc::Status c = Commit();
  if (!c.ok()) {
    restore();
    return c;
  }
  return s;
}

// Only queues the event; FlushEvents writes it later, so a rollback can still drop it. The time is
// cut to whole seconds: 12.9 becomes 12.
void Model::Emit(uint64_t type, kvapi::EventSeverity severity, Keys keys, uint64_t version) {
  Event e;
  e.epoch = static_cast<uint64_t>(event_time_);
  e.severity = severity;
  e.message_version = version;
  e.type = type;
  e.keys = std::move(keys);
  pending_.push_back(std::move(e));
}

// Compares each group with the state last seen and then makes the present states the baseline. A
// second call without a change in between emits nothing, so Commit can repeat it after Mutate.
void Model::EmitTransitions() {
  std::map<int, kvapi::DriveGroupState> now;
  for (int id : DgIds()) now[id] = DgState(*Dg(id));
  for (const auto& [id, state] : now) {
    auto it = seen_state_.find(id);
    // A group seen for the first time has no earlier state to compare, so it is recorded without
    // an event.
    if (it == seen_state_.end() || it->second == state) continue;
    kvapi::DriveGroupState from = it->second;
    Keys k = {{"dg_id", std::to_string(id)}, {"from", StateName(from)}, {"to", StateName(state)}};
    switch (state) {
      case kvapi::DGS_DEGRADED:
      case kvapi::DGS_PARTIALLY_DEGRADED:
        Emit(kEvDgDegraded, kvapi::EVS_WARN,
             {{"dg_id", std::to_string(id)}, {"state", StateName(state)}});
        break;
      case kvapi::DGS_FAILED:
        Emit(kEvDgFailed, kvapi::EVS_CRITICAL, {{"dg_id", std::to_string(id)}});
        break;
      case kvapi::DGS_OPTIMAL:
        // The end of an initialisation or resync emits nothing here; DEGRADED to OPTIMAL does.
        if (from == kvapi::DGS_INIT || from == kvapi::DGS_RESYNC) break;
        Emit(kEvDgOptimal, kvapi::EVS_INFO, {{"dg_id", std::to_string(id)}});
        break;
      default:
        Emit(kEvDgStateChanged, kvapi::EVS_INFO, std::move(k));
        break;
    }
  }
  seen_state_ = std::move(now);
}

// Rebuilds the fields that follow from others. It must run before saving or comparing, or stale
// values would be used.
void Model::SyncDerived() {
  // pd_id_map mirrors pd_map_v3 (ID to GUID) for readers of the older form.
  config_.mutable_pd_id_map()->clear();
  for (const auto& [id, pd] : config_.pd_map_v3()) (*config_.mutable_pd_id_map())[id] = pd.guid();
  for (int id : DgIds()) {
    kvapi::DriveGroupConfig* dg = Dg(id);
    kvapi::DriveGroupState state = DgState(*dg);
    uint64_t used = 0;
    for (auto& [vd_id, vd] : *dg->mutable_virtual_drives_map()) {
      vd.set_state(state);
      used += vd.block_num();
    }
    dg->set_used_block_num(used);
    // Unsigned subtraction would wrap if more is used than exists, so that case gives 0; 100
    // blocks with 30 used give 70.
    dg->set_free_block_num(dg->block_num() > used ? dg->block_num() - used : 0);
  }
}

// A failed copy is printed and the loop goes on, so it does not undo a configuration that is
// already saved.
void Model::WriteMetadataCopies(int64_t now) {
  for (int id : PdIds()) {
    const kvapi::PhysicalDriveConfig& pd = *Pd(id);
    const Drive* d = DriveOf(pd);
    if (d == nullptr || (pd.flags() & kvapi::PDF_NO_METADATA)) continue;
    std::string image = DriveImagePath(options_.state_dir, d->DevName());
    if (auto e = WriteMetadataCopy(image, config_, now)) {
      std::fprintf(stderr, "kavro_server: metadata copy on %s: %s\n", image.c_str(),
                   e.Message().c_str());
    }
  }
}

grpc::Status Model::Commit() {
  SyncDerived();
  EmitTransitions();
  // Raised before saving so that the file carries the new number. On failure it is lowered again,
  // 7 to 8 and back to 7, because Tick and Start do not roll back.
  config_.set_config_epoch(config_.config_epoch() + 1);
  if (!options_.state_dir.empty()) {
    if (auto e = SaveState(options_.state_dir, config_)) {
      config_.set_config_epoch(config_.config_epoch() - 1);
      return grpc::Status(grpc::StatusCode::INTERNAL,
                          "cannot save the configuration: " + e.Message());
    }
    WriteMetadataCopies(static_cast<int64_t>(clock_->Now()));
  }
  // Comes after the save, so the log does not record a change that could not be stored.
  FlushEvents();
  return grpc::Status::OK;
}

void Model::FlushEvents() {
  std::vector<Event> events;
  // The swap empties the queue before writing, so events whose append fails are printed as an
  // error and not tried again.
  events.swap(pending_);
  if (auto e = events_.Append(std::move(events))) {
    std::fprintf(stderr, "kavro_server: event log: %s\n", e.Message().c_str());
  }
}

kvapi::KavroConfig Model::Snapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  // Tick syncs only when something advanced, so the derived fields are refreshed here before the
  // copy is made.
  SyncDerived();
  return config_;
}

std::vector<Event> Model::AllEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return {events_.events().begin(), events_.events().end()};
}

}  // namespace sim
