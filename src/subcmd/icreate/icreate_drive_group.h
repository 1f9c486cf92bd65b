#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "kavroapi.pb.h"

namespace subcmd::icreate {

// The RAID-level words offered, and the mode each sends.

// The option text of one free PD.
std::string PhysicalDriveOption(const kvapi::PhysicalDriveAbstract& pd);

// The chosen RAID-level word.
kv::Result<std::string> SelectRAIDMode();
// The IDs of the chosen free PDs, in option order; possibly none.
kv::Result<std::vector<uint32_t>> SelectPhysicalDrives();
// The answer to the confirmation question (default no).
kv::Result<bool> DriveGroupCreateConfirm();

std::unique_ptr<cli::Command> NewICreateDriveGroupCmd();

}  // namespace subcmd::icreate
