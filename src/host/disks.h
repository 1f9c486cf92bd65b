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
  virtual kv::Result<DiskGeometry> Geometry() = 0;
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
  // Device paths ("/dev/nvme0n1") of every disk to scan, in name order.
  virtual kv::Result<std::vector<std::string>> EnumDisks() = 0;
  virtual kv::Result<std::unique_ptr<Disk>> Open(const std::string& dev_path) = 0;
  virtual DiskOpNames OpNames() const = 0;
};

// Whole NVMe namespaces (nvme<N>n<M>) and SCSI disks (sd<letters>) listed in
// /sys/block, read through the device files under /dev; geometry from sysfs.
// All paths go through the host-root seam.
std::unique_ptr<DiskAccess> NewLinuxDiskAccess();

// True for the /sys/block names the scan takes.
bool IsScannedDiskName(const std::string& name);

// Orders names as people read them: digit runs by value (nvme2n1 before
// nvme10n1), the rest byte by byte.
bool DiskNameLess(const std::string& a, const std::string& b);

}  // namespace host
