// Start: the state directory, the saved configuration and event log, and the
// events of the start itself.
#include <google/protobuf/util/message_differencer.h>

#include <filesystem>

#include "host/atomic_file.h"
#include "host/paths.h"
#include "sim/events/catalogue.h"
#include "sim/events/seed.h"
#include "sim/model/model.h"
#include "sim/store/persist.h"
#include "sim/store/state_tree.h"

namespace sim {

base::Error Model::OpenStateDir(bool* fresh, bool* migrated) {
  namespace fs = std::filesystem;
  const std::string& dir = options_.state_dir;
  // A directory made here is owner only: it holds SED key hashes (the
  // configuration and the drive images, themselves 0600). One that exists
  // may be shared, so its mode stays as it is, but none is used that
  // another user could have filled.
  auto real = CheckStateDir(dir);
  if (!real.Ok()) return real.Err();
  options_.state_dir = *real;
  const std::string catalogue_dir =
      fs::path(host::fixed::kEventCatalogue).parent_path().relative_path().string();
  // Every directory of the tree first: what follows opens them by name.
  std::vector<std::string> tree = {"etc/kavro", "dev", catalogue_dir};
  for (const Drive& d : options_.inventory.drives) tree.push_back("sys/block/" + d.DevName());
  for (const std::string& rel : tree) {
    auto level = TreeDir::Open(dir, rel, true);
    if (!level.Ok()) return level.Err();
  }
  fs::path events = fs::path(dir) / "events.jsonl";
  fs::path catalogue = fs::path(dir) / std::string(host::fixed::kEventCatalogue).substr(1);
  // The temporary files interrupted atomic writes of this simulator's own
  // files left: their exact names, beside those files, and nothing else.
  std::vector<std::string> names;
  for (const Drive& d : options_.inventory.drives) names.push_back(d.DevName());
  std::vector<std::string> written = StateFiles(dir, names);
  written.push_back(events.string());
  written.push_back(catalogue.string());
  for (const Drive& d : options_.inventory.drives) {
    if (!d.Controller().empty())
      written.push_back((fs::path(dir) / d.Controller().substr(1)).string());
  }
  for (const std::string& file : written) host::RemoveStaleTemporaries(file);
  std::vector<std::string> images;
  images.reserve(names.size());
  for (const std::string& name : names) images.push_back(DriveImagePath(dir, name));
  auto loaded = LoadState(dir, images);
  if (!loaded.Ok()) return loaded.Err();
  if (loaded->has_value()) {
    config_ = std::move((*loaded)->config);
    *fresh = false;
    *migrated = (*loaded)->migrated;
  }
  if (auto e = journal_.Open(events.string())) return e;
  auto dev = TreeDir::Open(dir, "dev", false);
  if (!dev.Ok()) return dev.Err();
  for (const Drive& d : options_.inventory.drives) {
    if (auto e = EnsureDriveImage(dir, d.DevName(), d.capacity)) return e;
    // The controller's device node, as /dev/nvme<N> exists on a real host
    // (the client checks that the names it is given exist): an empty file.
    const std::string node = fs::path(d.Controller()).filename().string();
    if (!d.Controller().empty() && !dev->Has(node)) {
      if (auto e = dev->WriteFile(node, "", 0644)) return e;
    }
  }
  return InstallCatalogue(dir, catalogue_dir);
}

// The event catalogue where `kavroctl list event` looks for it when
// KAVRO_HOST_ROOT is the state directory; rewritten only when it differs, so
// a restart alone writes nothing.
base::Error Model::InstallCatalogue(const std::string& dir, const std::string& catalogue_dir) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(host::fixed::kEventCatalogue).filename().string();
  auto l10n = TreeDir::Open(dir, catalogue_dir, true);
  if (!l10n.Ok()) return l10n.Err();
  auto current = l10n->ReadFile(name);
  if (!current.Ok()) return current.Err();
  if (current->has_value() && **current == CatalogueJson()) return {};
  return l10n->WriteFile(name, CatalogueJson(), 0644);
}

base::Error Model::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string& dir = options_.state_dir;
  bool fresh = true, migrated = false;
  if (!dir.empty()) {
    if (auto e = OpenStateDir(&fresh, &migrated)) return e;
  }
  const double now = clock_->Now();
  if (options_.seed_events > 0) {
    if (auto e = journal_.Seed(SyntheticEvents(options_.seed_events, static_cast<int64_t>(now)))) {
      return e;
    }
  }
  progress_.Reset(now);
  journal_.SetTime(now);
  checks_.ResetSchedule(now);
  groups_.RecordStates();
  for (int id : drives_.Ids()) {
    const kvapi::PhysicalDriveConfig& pd = *drives_.Pd(id);
    if (drives_.DriveOf(pd) == nullptr) {
      journal_.Emit(kEvPdMissing, kvapi::EVS_ERROR, drives_.KeysOf(pd));
    }
  }
  journal_.Emit(kEvServiceStarted, kvapi::EVS_INFO, {{"version", options_.version}});
  journal_.Emit(
      kEvFreeText, kvapi::EVS_INFO,
      {{"detail",
        "Simulator: " + std::to_string(options_.inventory.drives.size()) +
            " NVMe drive(s), time scale " + std::to_string(options_.time_scale) +
            (dir.empty() ? std::string(", state kept in memory") : ", state directory " + dir)}});
  const kvapi::KavroConfig loaded = config_;
  progress_.Reconcile();
  groups_.EmitTransitions();
  SyncDerived();
  // A restart alone changes nothing: the configuration is written only when
  // it is new, moves from the old place, or the start itself changed it.
  if (!fresh && !migrated && google::protobuf::util::MessageDifferencer::Equals(loaded, config_)) {
    journal_.Flush();
    return {};
  }
  grpc::Status s = Commit();
  if (!s.ok()) return base::Error::Plain(s.error_message());
  if (migrated) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(dir) / kLegacyStateFileName, ec);
  }
  return {};
}

}  // namespace sim
