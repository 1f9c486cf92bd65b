#include "subcmd/failed_id_status.h"

namespace subcmd {

kvoutput::Json ToJson(const FailedIdStatus& f) {
  return {{"Id", f.Id}, {"ErrorCode", f.ErrorCode}, {"ErrorMessage", f.ErrorMessage}};
}

void PrintIdStatusLines(cli::Command& cmd, const std::string& prefix,
                        const std::vector<uint32_t>& successful,
                        const std::vector<FailedIdStatus>& failed) {
  for (uint32_t id : successful) {
    kvoutput::PrintStatusLine(cmd, {}, prefix + std::to_string(id));
  }
  for (const FailedIdStatus& f : failed) {
    kvoutput::PrintStatusLine(cmd, kv::Error::Coded(f.ErrorCode, f.ErrorMessage),
                              prefix + std::to_string(f.Id));
  }
}

}  // namespace subcmd
