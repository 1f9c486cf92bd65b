// restore config: rebuilds the daemon's configuration file from the metadata
// copies the daemon keeps on its member drives, with the daemon stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "host/disks.h"
#include "kavroapi.pb.h"

namespace subcmd::restore {

// One drive to scan.
struct DevInfo {
  std::string name;  // device path, "/dev/nvme0n1"
};

// One valid copy found, in scan order.
struct KavroConfigInfo {
  std::string Devpath;
  int64_t Timestamp = 0;
  std::string Uuid;
  kvapi::KavroConfig Config;
};

// The copy on one drive, or nothing (after saying why on standard error).
std::optional<KavroConfigInfo> ScanDrive(host::DiskAccess& disks, const std::string& dev);

std::unique_ptr<cli::Command> NewRestoreConfigCmd();

}  // namespace subcmd::restore
