#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::list {

struct DriveGroupListOptions {
  std::vector<std::string> DgIds;  // the texts given to --dg-id
};

struct DriveGroup {
  int32_t DgId = 0;
  std::string Mode;
  int32_t VdNum = 0;
  uint64_t Capacity = 0;  // bytes
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::string State;
  std::string Progress;
  std::string Status;
};

kvoutput::Json ToJson(const DriveGroup& d);
// The State column: the state word, then status or progress and status in
// parentheses when there are any.
std::string DriveGroupStateText(const DriveGroup& d);
void PrintListDriveGroupResult(cli::Command& cmd, const std::vector<DriveGroup>& groups);

}  // namespace subcmd::list
