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

// What a bulk call did per requested ID, from the failed entries of its reply
// (kept as received, in reply order).
struct IdOutcomes {
  std::vector<uint32_t> successful;
  std::vector<FailedIdStatus> failed;
};

// When every entry names a requested ID, the requested IDs not named
// succeeded. An entry naming an ID that was not requested shows that the
// reply does not match the request: then no ID is taken for a success, and
// every requested ID the reply does not name is added as failed, code 2,
// "outcome unknown: the daemon's reply names unrequested PD5" (`prefix`
// before each ID).
IdOutcomes SplitIdOutcomes(const std::vector<uint32_t>& requested,
                           std::vector<FailedIdStatus> reported, const std::string& prefix);

// One success line per ID, then one failure line per failed ID, each naming
// the component as `prefix` followed by the ID ("PD3").
void PrintIdStatusLines(cli::Command& cmd, const std::string& prefix,
                        const std::vector<uint32_t>& successful,
                        const std::vector<FailedIdStatus>& failed);

}  // namespace subcmd
