#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::list {

struct VirtualDriveListOptions {
  std::vector<std::string> DgIds;  // the texts given to --dg-id
  std::vector<std::string> VdIds;  // the texts given to --vd-id
};

struct VirtualDrive {
  int32_t VdId = 0;
  int32_t DgId = 0;
  uint64_t Size = 0;  // bytes
  std::string DevPath;
  std::string State;
  bool Exported = false;
};

kvoutput::Json ToJson(const VirtualDrive& d);
void PrintListVirtualDriveResult(cli::Command& cmd, const std::vector<VirtualDrive>& drives);
std::unique_ptr<cli::Command> NewListVirtualDriveCmd();

}  // namespace subcmd::list
