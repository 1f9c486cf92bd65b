#include "sim/model/model.h"

#include <google/protobuf/util/message_differencer.h>

#include <cstdio>

#include "sim/store/persist.h"

namespace sim {

namespace {

ModelOptions Normalised(ModelOptions options) {
  if (options.time_scale < 0) options.time_scale = 0;
  return options;
}

}  // namespace

Model::Model(ModelOptions options, const Clock* clock)
    : options_(Normalised(std::move(options))),
      clock_(clock),
      random_(std::random_device{}()),
      journal_(this),
      drives_(&options_.inventory, &config_),
      groups_(&config_, &drives_, &journal_),
      checks_(this, clock_, &config_, &groups_, &journal_),
      targets_(this, &config_, &groups_, &journal_, &random_),
      config_store_(this, &config_, &journal_, &random_),
      progress_(options_.time_scale, &drives_, &groups_, &checks_, &journal_),
      drive_methods_(this, &drives_, &groups_, &journal_, &random_),
      group_methods_(this, &drives_, &groups_, &checks_, &journal_, &random_),
      virtual_drive_methods_(this, &groups_, &targets_, &checks_, &journal_, &random_) {
  const double now = clock_->Now();
  progress_.Reset(now);
  journal_.SetTime(now);
  NewState();
}

void Model::NewState() {
  config_.Clear();
  config_.set_uuid_low(random_.Uuid());
  config_.set_uuid_high(random_.Uuid());
  config_.set_config_ver(3);
  config_.set_kavro_ver(0x010000);
  config_store_.SetDefaults();
  checks_.SetDefaults();
  targets_.CreatePorts(options_.inventory.ports);
}

void Model::Identity(uint64_t* low, uint64_t* high) {
  std::lock_guard<std::mutex> lock(mu_);
  *low = config_.uuid_low();
  *high = config_.uuid_high();
}

void Model::Tick() {
  const double now = clock_->Now();
  journal_.SetTime(now);
  // A failed save is only printed here: the completed progress stays in memory and the request
  // that triggered the tick still runs.
  if (progress_.Advance(now)) {
    progress_.Reconcile();
    groups_.EmitTransitions();
    grpc::Status s = Commit();
    if (!s.ok()) std::fprintf(stderr, "kavro_server: %s\n", s.error_message().c_str());
  }
  journal_.SetTime(now);
}

grpc::Status Model::Read(const Body& body) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return body();
}

grpc::Status Model::Change(const Body& body) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  // Copied after Tick, so undoing a refused request keeps the progress Tick has already applied.
  kvapi::KavroConfig saved = config_;
  Groups::Runtime saved_groups = groups_.runtime();
  const int64_t saved_slot = checks_.LastScheduled();
  const size_t saved_pending = journal_.Pending();
  auto restore = [&] {
    config_ = std::move(saved);
    groups_.Restore(std::move(saved_groups));
    checks_.RestoreLastScheduled(saved_slot);
    journal_.DropPending(saved_pending);
  };
  grpc::Status s = body();
  if (!s.ok()) {
    restore();
    return s;
  }
  progress_.Reconcile();
  groups_.EmitTransitions();
  // Events alone are enough to commit, since Commit is what flushes them; an unchanged
  // configuration with none pending keeps its epoch.
  if (journal_.Pending() == 0 &&
      google::protobuf::util::MessageDifferencer::Equals(saved, config_)) {
    return s;  // nothing changed
  }
  grpc::Status c = Commit();
  if (!c.ok()) {
    restore();
    return c;
  }
  return s;
}

void Model::SyncDerived() {
  drives_.SyncIdMap();
  groups_.SyncDerived();
}

void Model::WriteMetadataCopies(int64_t now) {
  for (int id : drives_.Ids()) {
    const kvapi::PhysicalDriveConfig& pd = *drives_.Pd(id);
    const Drive* d = drives_.DriveOf(pd);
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
  groups_.EmitTransitions();
  // Raised before saving because the saved configuration carries the epoch: 7 becomes 8, and goes
  // back to 7 if SaveState fails.
  config_.set_config_epoch(config_.config_epoch() + 1);
  if (!options_.state_dir.empty()) {
    if (auto e = SaveState(options_.state_dir, config_)) {
      config_.set_config_epoch(config_.config_epoch() - 1);
      return grpc::Status(grpc::StatusCode::INTERNAL,
                          "cannot save the configuration: " + e.Message());
    }
    WriteMetadataCopies(static_cast<int64_t>(clock_->Now()));
  }
  // Flushed only after the save, so the log does not report a change that was then undone.
  journal_.Flush();
  return grpc::Status::OK;
}

kvapi::KavroConfig Model::Snapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  SyncDerived();
  return config_;
}

std::vector<Event> Model::AllEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return journal_.All();
}

}  // namespace sim
