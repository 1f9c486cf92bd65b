#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kavroapi.pb.h"
#include "kvoutput/output.h"

namespace subcmd::describe {

// One SMART log row: its label and value text.
struct KeyValue {
  std::string k;
  std::string v;
};

struct PhysicalDriveResult {
  int32_t SlotId = 0;
  int32_t DgId = 0;
  int32_t PdId = 0;
  std::string Guid;
  std::string Model;
  uint64_t Capacity = 0;
  std::string State;
  std::string Progress;
  std::string Status;
  std::string Devpath;
  std::optional<std::map<std::string, std::string>> Attrs;  // absent for MD-backed PDs
  std::string Numa;
  std::optional<std::vector<KeyValue>> SMARTLog;  // absent for MD-backed PDs
};

kvoutput::Json ToJson(const KeyValue& row);
kvoutput::Json ToJson(const PhysicalDriveResult& r);

// The 22 rows of the NVMe SMART / health log, in log order.
std::vector<KeyValue> ParseSMARTLog(const kvapi::NVMeSMARTLog& log);

// A PD ID argument: a decimal number from -2^32 to 2^32-1 whose low 32 bits,
// read as signed, are the ID (so 4294967295 is -1). The error is the number
// parser's text.
base::Result<int32_t> ParsePdIdArg(const std::string& text);

void PrintPhysicalDriveResult(cli::Command& cmd, const PhysicalDriveResult& r);

}  // namespace subcmd::describe
