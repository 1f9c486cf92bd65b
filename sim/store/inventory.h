// The simulated host's NVMe namespaces (the devices the daemon sees before it
// takes them over) and the NVMe-oF ports set up at first start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace sim {

struct Drive {
  std::string nqn;  // also the GUID of the PD made from it
  int32_t nsid = 1;
  std::string vendor;
  std::string model;  // padded with blanks to 40 characters, as NVMe reports it
  std::string serial;
  std::string fw_rev;
  uint64_t capacity = 0;  // bytes, a multiple of 4096
  int32_t numa_node = -1;
  std::string address;   // PCI address text
  std::string dev_path;  // /dev/<name>
  int32_t slot_id = -1;
  std::string uuid;  // namespace UUID text (the device is also named "uuid.<uuid>")
  std::string eui;   // 16 hex digits (the device is also named "eui.<eui>")

  std::string DevName() const;     // "nvme3n1"
  std::string Controller() const;  // "/dev/nvme3" for "/dev/nvme3n1", else empty
};

// An NVMe-oF port to create when the state is new.
struct PortSpec {
  int32_t port_id = 0;
  std::string trans_type = "tcp";
  std::string addr_fam = "ipv4";
  std::string srvc_id = "4420";
  std::string interface;
  std::string ip;
};

struct Inventory {
  std::vector<Drive> drives;
  std::vector<PortSpec> ports;
};

inline constexpr uint64_t kDefaultDriveCapacity = 960197124096ULL;  // 1875385008 sectors
inline constexpr uint64_t kMinDriveCapacity = 256ULL << 20;
inline constexpr int kMaxDrives = 128;

// count drives /dev/nvme0n1 ... with plausible identities, and two ports.
Inventory DefaultInventory(int count);

// The --inventory file: a JSON list of drives, or an object {"drives": [...],
// "ports": [...]}. Missing drive fields get defaults derived from the entry's
// position; the result is validated.
base::Result<Inventory> ParseInventory(const std::string& json_text);
base::Result<Inventory> LoadInventoryFile(const std::string& path);

// Unique paths, NQNs, serials and names; capacities; port fields.
base::Error ValidateInventory(const Inventory& inventory);

// The drive a requested name designates: its device path, its controller path
// (/dev/nvmeN, the lowest namespace of that controller), its NQN, "uuid.<uuid>"
// or "eui.<eui>". Trailing blanks of the name are ignored.
std::optional<size_t> FindDrive(const std::vector<Drive>& drives, const std::string& name);

// The NVMe row of NVMeDriveList.
kvapi::NVMeDrive ToNVMeDrive(const Drive& drive, bool bound);

// A plausible SMART / health log, stable for a drive; the first drive's
// (index 0) "data units read" exceeds 2^64. A failed drive reports a critical warning
// and media errors.
kvapi::NVMeSMARTLog SmartLog(const Drive& drive, size_t index, bool failed);

}  // namespace sim
