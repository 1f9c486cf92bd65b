#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "kvoutput/output.h"
#include "subcmd/failed_id_status.h"

namespace subcmd::del {

// Both lists are always written ([] when empty).
struct DeleteVirtualDriveResult {
  uint32_t DgId = 0;
  std::vector<uint32_t> SuccessfulVdIds;
  std::vector<FailedIdStatus> FailedVdIds;
};

kvoutput::Json ToJson(const DeleteVirtualDriveResult& r);
void PrintDeleteVirtualDriveResult(cli::Command& cmd, const DeleteVirtualDriveResult& result);

// The DG and the VD IDs to send (descending). Errors carry their codes.
struct DeleteVirtualDriveArgs {
  uint32_t dg_id = 0;
  std::vector<uint32_t> vd_ids;
};
base::Result<DeleteVirtualDriveArgs> ParseDeleteVirtualDriveArgs(
    const std::vector<std::string>& args);

}  // namespace subcmd::del
