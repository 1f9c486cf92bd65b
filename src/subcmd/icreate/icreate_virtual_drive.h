#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace subcmd::icreate {

// The option text of one DG.
std::string DriveGroupOption(const kvapi::DriveGroupAbstract& dg);

// The size an answer to the size question asks for: blank means all of
// free_bytes, anything else is a size text; zero is refused.
base::Result<uint64_t> VirtualDriveSizeOf(const std::string& answer, uint64_t free_bytes);

}  // namespace subcmd::icreate
