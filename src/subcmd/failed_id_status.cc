#include "subcmd/failed_id_status.h"

#include <set>

namespace subcmd {

kvoutput::Json ToJson(const FailedIdStatus& f) {
  return {{"Id", f.Id}, {"ErrorCode", f.ErrorCode}, {"ErrorMessage", f.ErrorMessage}};
}

IdOutcomes SplitIdOutcomes(const std::vector<uint32_t>& requested,
                           std::vector<FailedIdStatus> reported, const std::string& prefix) {
  const std::set<uint32_t> asked(requested.begin(), requested.end());
  std::set<uint32_t> named;
  std::string unrequested;
  for (const FailedIdStatus& f : reported) {
    named.insert(f.Id);
    if (asked.contains(f.Id)) continue;
    if (!unrequested.empty()) unrequested += ", ";
    unrequested += prefix;
    unrequested += std::to_string(f.Id);
  }
  IdOutcomes out;
  out.failed = std::move(reported);
  for (uint32_t id : requested) {
    if (named.contains(id)) continue;
    if (unrequested.empty()) {
      out.successful.push_back(id);
    } else {
      out.failed.push_back(
          {id, base::kCodeUnknown,
           "outcome unknown: the daemon's reply names unrequested " + unrequested});
    }
  }
  return out;
}

void PrintIdStatusLines(cli::Command& cmd, const std::string& prefix,
                        const std::vector<uint32_t>& successful,
                        const std::vector<FailedIdStatus>& failed) {
  for (uint32_t id : successful) {
    kvoutput::PrintStatusLine(cmd, {}, prefix + std::to_string(id));
  }
  for (const FailedIdStatus& f : failed) {
    kvoutput::PrintStatusLine(cmd, base::Error::Coded(f.ErrorCode, f.ErrorMessage),
                              prefix + std::to_string(f.Id));
  }
}

}  // namespace subcmd
