// What the list and describe commands show of an MD-backed physical drive,
// read from the MD configuration and the host (sysfs, mdadm).
#pragma once

#include <string>

#include "kavroapi.pb.h"

namespace subcmd {

struct MDPhysicalDriveView {
  std::string guid;     // the stored NQN, white space trimmed
  std::string devpath;  // /dev/nvmeXnY, empty when the device is not present
  std::string model;    // trailing blanks removed
  std::string state;    // state word
};

// The drive's view. Its state comes from its drive group's arrays; a drive
// whose group is not in the configuration shows MISSING when its device is
// absent, else UNCONFIGURED_GOOD when it belongs to no group (-1) and UNKNOWN
// when its group is unknown.
MDPhysicalDriveView ViewMDPhysicalDrive(const kvapi::MDConfig& config,
                                        const kvapi::MDPhysicalDrive& pd);

}  // namespace subcmd
