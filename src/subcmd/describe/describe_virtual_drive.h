/*
 * Declares the options and result of describing a virtual drive, the result's JSON and text forms,
 * and the factory for the command.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::describe {

struct VirtualDriveDescribeOptions {
  int32_t VdId = 0;
  // Zero is a real ID, as in DG0, so the default does not mark a missing value.
  int32_t DgId = 0;
};

struct VirtualDriveExportedTarget {
  int32_t Port = 0;
  std::string TransType;
  std::string Address;
  std::string Interface;
  std::string AddrFamily;
  std::string ServiceId;
};

struct VirtualDriveDescribeResult {
  int32_t VdId = 0;
  int32_t DgId = 0;
  std::string Model;
  std::string NQN;
  std::string DevicePath;
  uint64_t Size = 0;  // bytes
  std::string State;
  std::string Description;
  // Can be empty; the text form then shows [] where the table would be.
  std::vector<VirtualDriveExportedTarget> Exported;
};

kvoutput::Json ToJson(const VirtualDriveExportedTarget& t);
kvoutput::Json ToJson(const VirtualDriveDescribeResult& r);
void PrintVirtualDriveDescribeResult(cli::Command& cmd, const VirtualDriveDescribeResult& r);
std::unique_ptr<cli::Command> NewDescribeVirtualDriveCmd();

}  // namespace subcmd::describe
