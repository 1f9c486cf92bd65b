// Raw access to the host's disks for reading the daemon's metadata copies:
// which disks there are, their block geometry, and the device file opened for
// reading. Behind an interface so another platform's backend can stand in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace host {

struct DiskGeometry {
  uint64_t block_len = 0;   // logical block length in bytes
  uint64_t num_blocks = 0;  // capacity in those blocks
};

// One disk opened for reading; closed when destroyed.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual base::Result<DiskGeometry> Geometry() = 0;
  // Reads exactly len bytes at byte position pos into *out: empty, or what
  // failed, named after the platform's call ("pread() failed: ...").
  virtual std::string ReadAt(uint64_t pos, uint64_t len, std::string* out) = 0;
  // The most bytes there are to read (a regular file's length), else UINT64_MAX.
  virtual uint64_t LengthLimit() = 0;
};

// The platform's calls as the scan's messages name them: "open()", ...; an
// empty seek name reports a drive too small for a copy by the reason alone.
struct DiskOpNames {
  std::string open;
  std::string geometry;
  std::string seek;
};

class DiskAccess {
 public:
  virtual ~DiskAccess() = default;
  // Makes the product's member drives visible as ordinary disks. Problems are
  // reported on out_messages and never stop the caller.
  virtual void ReleaseProductDriver(std::string* out_messages) = 0;
  // Device paths ("/dev/nvme0n1") of every disk to scan, in the name order
  // of ListSysBlock.
  virtual base::Result<std::vector<std::string>> EnumDisks() = 0;
  virtual base::Result<std::unique_ptr<Disk>> Open(const std::string& dev_path) = 0;
  virtual DiskOpNames OpNames() const = 0;
};

// Whole NVMe namespaces (nvme<N>n<M>) and SCSI disks (sd<letters>) listed in
// /sys/block, read through the device files under /dev; geometry from sysfs.
// All paths go through the host-root seam.
std::unique_ptr<DiskAccess> NewLinuxDiskAccess();

// True for the /sys/block names the scan takes.
bool IsScannedDiskName(const std::string& name);

// The entry names of /sys/block (through the host-root seam) in name order:
// byte by byte, as the list commands order device paths (nvme10n1 before
// nvme1n10 before nvme1n9 before nvme2n1). Every scan of /sys/block takes
// its names from here, so an index shown or a first match means the same
// drive to each.
base::Result<std::vector<std::string>> ListSysBlock();

}  // namespace host
