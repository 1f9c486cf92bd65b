#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "cli/command.h"
#include "kavroapi.pb.h"

namespace subcmd::icreate {

// The option text of one DG.
std::string DriveGroupOption(const kvapi::DriveGroupAbstract& dg);

// The size an answer to the size question asks for: blank means all of
// free_bytes, anything else is a size text; zero is refused.
kv::Result<uint64_t> VirtualDriveSizeOf(const std::string& answer, uint64_t free_bytes);

// The chosen DG, as the daemon listed it.
kv::Result<kvapi::DriveGroupAbstract> SelectDriveGroup();
// The VD size in bytes for a DG with free_bytes of free space.
kv::Result<uint64_t> AskVirtualDriveSize(uint64_t free_bytes);
// The answer to the confirmation question (default no).
kv::Result<bool> VirtualDriveCreateConfirm();

std::unique_ptr<cli::Command> NewICreateVirtualDriveCmd();

}  // namespace subcmd::icreate
