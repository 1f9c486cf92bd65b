#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::create {

struct VirtualDriveCreateResult {
  uint32_t DgId = 0;
  uint32_t VdId = 0;
};

kvoutput::Json ToJson(const VirtualDriveCreateResult& r);
void PrintVirtualDriveCreateResult(cli::Command& cmd, const VirtualDriveCreateResult& result);

// What the arguments ask for: the DG and either a size in bytes or all free
// space. Errors carry their codes (3, or 14 for a zero size).
struct VirtualDriveCreateArgs {
  int32_t dg_id = 0;
  uint64_t size = 0;
  bool all_size = false;
};
base::Result<VirtualDriveCreateArgs> ParseVirtualDriveCreateArgs(
    const std::vector<std::string>& args);

}  // namespace subcmd::create
