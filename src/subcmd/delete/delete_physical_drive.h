/*
 * Declares what deleting physical drives reports, the IDs that were deleted and those that failed
 * with a status, together with its JSON form, its text printer and the command's factory.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"
#include "subcmd/failed_id_status.h"

namespace subcmd::del {

// Both lists are always written ([] when empty).
struct PhysicalDriveDeleteResult {
  std::vector<uint32_t> SuccessfulPdIds;
  std::vector<FailedIdStatus> FailedPdIds;
};

kvoutput::Json ToJson(const PhysicalDriveDeleteResult& r);
void PrintPhysicalDriveDeleteResult(cli::Command& cmd, const PhysicalDriveDeleteResult& result);
std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd();

}  // namespace subcmd::del
