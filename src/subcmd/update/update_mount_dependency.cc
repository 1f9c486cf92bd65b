// update mount_dependency: binds the mount units of file systems on the
// product's virtual drives to the daemon's service through systemd drop-ins.

#include <string>
#include <vector>

#include "host/exec.h"
#include "host/paths.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"
#include "subcmd/update/block_dev.h"
#include "subcmd/update/fstab.h"
#include "subcmd/update/mount_dropin.h"

namespace subcmd::update {
namespace {

// The block devices of the product's virtual drives.
constexpr std::string_view kVirtualDrivePrefix = "kvd";

kvoutput::Json NullWhenEmpty(const std::vector<std::string>& list) {
  if (list.empty()) return nullptr;
  return kvoutput::JsonList(list);
}

// A mount point that should have a dependency but whose drop-in could not
// be written.
struct FailedMountPoint {
  std::string MountPoint;
  base::Error Err;
};

struct UpdateMountDependencyResult {
  std::vector<std::string> DependedMountPoints;  // file-system-table order
  std::vector<std::string> RemovedDependencies;
  std::vector<FailedMountPoint> FailedMountPoints;  // file-system-table order
};

kvoutput::Json ToJson(const UpdateMountDependencyResult& r) {
  kvoutput::Json failed = nullptr;
  for (const auto& f : r.FailedMountPoints) {
    failed.push_back(
        kvoutput::Json::object({{"MountPoint", f.MountPoint},
                                {"ErrorMessage", kvoutput::ExtractCodeMessage(f.Err).second}}));
  }
  return {{"DependedMountPoints", NullWhenEmpty(r.DependedMountPoints)},
          {"RemovedDependencies", NullWhenEmpty(r.RemovedDependencies)},
          {"FailedMountPoints", failed}};
}

// One line per mount point added, per one that could not be added, then per
// dependency removed.
void PrintUpdateMountDependency(cli::Command& cmd, const UpdateMountDependencyResult& r) {
  for (const auto& mp : r.DependedMountPoints) {
    kvoutput::PrintStatusLine(cmd, {}, "Added mount point: " + mp);
  }
  for (const auto& f : r.FailedMountPoints) {
    kvoutput::PrintStatusLine(cmd, f.Err, "Add mount point: " + f.MountPoint);
  }
  for (const auto& mp : r.RemovedDependencies) {
    kvoutput::PrintStatusLine(cmd, {}, "Removed mount point: " + mp);
  }
}

// Mount points of the table entries that sit on a virtual drive, in table
// order (duplicates kept). Entries whose device cannot be resolved, and those
// without an absolute mount point (swap), are skipped.
base::Result<std::vector<std::string>> DependedMountPoints(const std::string& fstab_path) {
  auto entries = common::ReadFstab(fstab_path);
  if (!entries.Ok()) return entries.Err();
  std::vector<std::string> out;
  for (const auto& e : *entries) {
    // Swap areas ("none") have no mount unit to bind.
    if (e.mount_point.empty() || e.mount_point.front() != '/') continue;
    auto name = common::GetFSTABDevName(e.spec);
    if (!name.Ok()) continue;
    std::string dev = *name;
    if (dev.starts_with("dm")) dev = common::GetStripecacheBackendDev(dev);
    if (dev.starts_with(kVirtualDrivePrefix)) out.push_back(e.mount_point);
  }
  return out;
}

struct State {
  UpdateMountDependencyResult result;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (base::Error err = RequireNoArgs(args)) return err;
  auto mount_points = DependedMountPoints(host::Resolve(host::fixed::kFstab));
  if (!mount_points.Ok()) return mount_points.Err();
  s.result = {};
  s.result.DependedMountPoints = std::move(*mount_points);
  return {};
}

base::Error ReloadSystemd() {
  std::string systemctl = host::LookPath("systemctl");
  if (systemctl.empty()) {
    return base::Error::Plain("exec: \"systemctl\": executable file not found in $PATH");
  }
  auto out = host::RunProgram(systemctl, {"daemon-reload"});
  return out.Ok() ? base::Error() : out.Err();
}

kvoutput::Outcome Run(cli::Command& cmd, State& s) {
  const std::string systemd_dir = host::Resolve(host::fixed::kSystemdDir);
  s.result.RemovedDependencies = RemoveStaleDropIns(systemd_dir, s.result.DependedMountPoints);
  // Only mount points whose drop-in is in place count as depended on.
  std::vector<std::string> wanted = std::move(s.result.DependedMountPoints);
  s.result.DependedMountPoints.clear();
  const std::vector<base::Error> written = WriteDropIns(systemd_dir, wanted);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (written[i]) {
      s.result.FailedMountPoints.push_back({wanted[i], written[i]});
    } else {
      s.result.DependedMountPoints.push_back(wanted[i]);
    }
  }
  // The drop-ins that were written (and the removals) take effect even when
  // others failed; a failing reload is the greater fault and is reported.
  base::Error err = ReloadSystemd();
  if (!err && !s.result.FailedMountPoints.empty()) {
    err = kvoutput::CommandPartialError("Failed to add some mount points.");
  }
  return kvoutput::Outcome::Result(cmd, err, s.result, PrintUpdateMountDependency);
}

}  // namespace

std::unique_ptr<cli::Command> NewUpdateMountDependencyCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "mount_dependency",
      .short_text = "Update mount dependency systemd config files",
      .pre_run = PreRun,
      .run = Run,
      .complete =
          [](const cli::Args&, const std::string&) {
            return cli::Completions{{""}, cli::kDirectiveNoSpace};
          },
  });
}

}  // namespace subcmd::update
