/*
 * Declares the row type of an NVMe drive listing together with its JSON conversion, its table
 * printer and the factory for the command that lists them.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::list {

struct NVMeDrive {
  std::string DevPath;
  std::string Model;
  std::string NQN;
  int32_t Nsid = 0;
  uint64_t Capacity = 0;
  std::string Numa;
  std::string Address;
};

kvoutput::Json ToJson(const NVMeDrive& d);
void PrintListNVMeDriveResult(cli::Command& cmd, const std::vector<NVMeDrive>& drives);
std::unique_ptr<cli::Command> NewListNVMeDriveCmd();

}  // namespace subcmd::list
