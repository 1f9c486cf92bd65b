// update mount_dependency: binds the mount units of file systems on the
// product's virtual drives to the daemon's service through systemd drop-ins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::update {

struct UpdateMountDependencyResult {
  std::vector<std::string> DependedMountPoints;  // file-system-table order
  std::vector<std::string> RemovedDependencies;
};

kvoutput::Json ToJson(const UpdateMountDependencyResult& r);
void PrintUpdateMountDependency(cli::Command& cmd, const UpdateMountDependencyResult& r);

// Mount points of the table entries that sit on a virtual drive, in table
// order (duplicates kept). Entries whose device cannot be resolved, and those
// without an absolute mount point (swap), are skipped.
kv::Result<std::vector<std::string>> DependedMountPoints(const std::string& fstab_path);

std::unique_ptr<cli::Command> NewUpdateMountDependencyCmd();

}  // namespace subcmd::update
