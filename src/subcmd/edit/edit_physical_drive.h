#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"
#include "subcmd/failed_id_status.h"

namespace subcmd::edit {

// A list stays absent (JSON null) until it gets its first entry.
struct EditPhysicalDriveResult {
  std::optional<std::vector<uint32_t>> SuccessfulPdIds;
  std::optional<std::vector<FailedIdStatus>> FailedPdIds;
};

kvoutput::Json ToJson(const EditPhysicalDriveResult& r);
void PrintEditPhysicalDriveResult(cli::Command& cmd, const EditPhysicalDriveResult& result);
std::unique_ptr<cli::Command> NewEditPhysicalDriveCmd();

}  // namespace subcmd::edit
