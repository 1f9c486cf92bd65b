#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::list {

struct PhysicalDrive {
  uint32_t PdId = 0;
  std::string DgId;
  std::string Devpath;
  std::string Guid;
  std::string Model;
  uint64_t Capacity = 0;
  std::string SlotId;
  std::string State;
  std::string Progress;
  std::string Status;
  std::string Numa;
};

kvoutput::Json ToJson(const PhysicalDrive& d);
// The State column: the state word, with progress and status in parentheses
// while rebuilding.
std::string PhysicalDriveStateText(const PhysicalDrive& d);
void PrintListPhysicalDriveResult(cli::Command& cmd, const std::vector<PhysicalDrive>& drives);
std::unique_ptr<cli::Command> NewListPhysicalDriveCmd();

}  // namespace subcmd::list
