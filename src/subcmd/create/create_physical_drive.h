#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::create {

// One device of a create request, as the daemon reported on it.
struct PhysicalDriveCreateResult {
  std::string RequestedDevice;
  std::string Guid;  // not written to JSON
  int32_t ErrorCode = 0;
  std::string ErrorMessage;
  int32_t PdId = 0;
};

kvoutput::Json ToJson(const PhysicalDriveCreateResult& r);
void PrintPhysicalDriveCreateResult(cli::Command& cmd,
                                    const std::vector<PhysicalDriveCreateResult>& results);
std::unique_ptr<cli::Command> NewCreatePhysicalDriveCmd();

}  // namespace subcmd::create
