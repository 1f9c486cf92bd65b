#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace subcmd::icreate {

// The drives offered in the menu (reply order) and their option texts.
struct NVMeDriveMenu {
  std::vector<kvapi::NVMeDrive> drives;
  std::vector<std::string> options;
};

// Bound drives are never offered; a numa_node other than -1 keeps only the
// drives on that node (so another negative value keeps none).
NVMeDriveMenu BuildNVMeDriveMenu(const kvapi::NVMeDriveListReply& reply, int32_t numa_node);

// The NQNs of the drives ticked in the menu, possibly none. Fails with code 1
// when no drive can be offered.
base::Result<std::vector<std::string>> SelectNVMeDrives(int32_t numa_node);

// The answer to the confirmation question (default no).
base::Result<bool> PhysicalDriveCreateConfirm();

}  // namespace subcmd::icreate
