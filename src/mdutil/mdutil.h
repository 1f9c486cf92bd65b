// MD-backed drive groups: the host's MD configuration file and its lock, the
// state of the MD arrays behind it (from mdadm and sysfs), and removing a DG
// from the configuration. Every host path goes through the host-root seam.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "host/file_lock.h"
#include "kavroapi.pb.h"

namespace mdutil {

// How long commands wait for the MD configuration lock.
inline constexpr std::chrono::milliseconds kMDLockTimeout{10000};

// The MD configuration lock, held while a command reads or rewrites the MD
// configuration. Not reentrant: one holder per process at a time.
class MDLock {
 public:
  // Takes the lock, waiting at most timeout, when an MD configuration file
  // exists; with none, nothing is locked (Held() is false) and the lock file
  // is not looked at. Fails with code 9 and a message naming the lock file
  // when it is held elsewhere or cannot be opened. Under a host root the
  // lock file's directory is created when missing; on a real host it has to
  // exist.
  static base::Result<MDLock> Acquire(std::chrono::milliseconds timeout = kMDLockTimeout);

  bool Held() const { return lock_.Held(); }

 private:
  explicit MDLock(host::FileLock lock) : lock_(std::move(lock)) {}
  host::FileLock lock_;
};

// Whether the host has an MD configuration file (anything at its path, also
// what cannot be read).
bool MDConfigured();

// The MD configuration; a missing file is an empty one. Unknown fields are
// kept, so saving what was loaded loses nothing.
base::Result<kvapi::MDConfig> LoadMDConfig();
// Replaces the MD configuration file (creating its directory when needed).
base::Error SaveMDConfig(const kvapi::MDConfig& config);

// Removes DG dg_id and its member PDs from the configuration, holding the
// lock (when there is a configuration). Errors: the lock's (9), "Failed to load MD config" (9),
// "DG<id> not found" (5), or the save error (no code).
base::Error DeleteDG(uint32_t dg_id, std::chrono::milliseconds lock_timeout = kMDLockTimeout);

// What mdadm and sysfs tell of one array.
struct MD {
  std::string name;
  std::string metadata;
  std::string uuid;
  std::string level;
  std::string state;  // OFFLINE, OPTIMAL, DEGRADED, REBUILD (pending), REBUILD
  int64_t nr_devices = 0;
  std::map<uint32_t, std::string> devices;          // slot -> /dev/<name>, "" when empty
  std::map<std::string, std::string> device_state;  // device without partition -> state
  uint64_t capacity = 0;                            // bytes
  double sync_status = 0;                           // percent, REBUILD only
  uint64_t sync_pos = 0;                            // sectors done, REBUILD only
};

// The array at device path (such as /dev/md127).
base::Result<MD> GetMDInfo(const std::string& device_path);
// The array linked as /dev/disk/by-id/md-uuid-<uuid>.
base::Result<MD> GetMDInfoByUUID(const std::string& uuid);
// The NVMe namespace device (/dev/nvmeXnY) whose subsystem NQN is nqn.
base::Result<std::string> GetNvmeDevicePath(const std::string& nqn);

// The state word of member nqn of dg: MISSING, OFFLINE, ONLINE, HOTSPARE,
// FAILED, REBUILD or UNKNOWN.
std::string GetPDState(const kvapi::MDDriveGroup& dg, const std::string& nqn);
// The state word of dg: REBUILD, OPTIMAL, DEGRADED or OFFLINE.
std::string GetDGState(const kvapi::MDDriveGroup& dg);

}  // namespace mdutil
