// The per-ID outcome of bulk commands (delete and edit of several PDs, DGs or
// VDs): which IDs succeeded, and why the others failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd {

struct FailedIdStatus {
  uint32_t Id = 0;
  uint32_t ErrorCode = 0;
  std::string ErrorMessage;
};

kvoutput::Json ToJson(const FailedIdStatus& f);

// One success line per ID, then one failure line per failed ID, each naming
// the component as `prefix` followed by the ID ("PD3").
void PrintIdStatusLines(cli::Command& cmd, const std::string& prefix,
                        const std::vector<uint32_t>& successful,
                        const std::vector<FailedIdStatus>& failed);

}  // namespace subcmd
