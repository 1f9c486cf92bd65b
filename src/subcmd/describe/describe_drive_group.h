/*
 * Declares the record shown for one drive group, with its JSON form, its text printer and the
 * command's factory.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::describe {

struct DriveGroupDescribeResult {
  int32_t DgId = 0;
  std::string Mode;
  uint64_t Capacity = 0;  // bytes
  // Stays 0 for MD-backed DGs, whose whole capacity counts as used.
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::string State;
  // When empty, the text form leaves out Status too.
  std::string Progress;
  std::string Status;
  std::vector<int32_t> PdIds;
  int32_t NumOfVds = 0;
  std::optional<std::map<std::string, std::string>> Attrs;  // absent for MD-backed DGs
};

kvoutput::Json ToJson(const DriveGroupDescribeResult& r);
void PrintDriveGroupDescribeResult(cli::Command& cmd, const DriveGroupDescribeResult& r);
std::unique_ptr<cli::Command> NewDescribeDriveGroupCmd();

}  // namespace subcmd::describe
