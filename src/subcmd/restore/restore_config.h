// restore config's drive scan: the metadata copy on one drive, as the fuzz
// target and the command read it. The command itself is declared in nouns.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace subcmd::restore
