#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "kavroapi.pb.h"
#include "kvoutput/output.h"
#include "subcmd/failed_id_status.h"

namespace subcmd::del {

// Both lists are always written ([] when empty).
struct DeleteDriveGroupResult {
  std::vector<uint32_t> SuccessfulDgIds;
  std::vector<FailedIdStatus> FailedDgIds;
};

kvoutput::Json ToJson(const DeleteDriveGroupResult& r);
void PrintDeleteDriveGroupResult(cli::Command& cmd, const DeleteDriveGroupResult& result);

// How the DGs are removed: one daemon call for the daemon's DGs (its error is
// the call's failure, not a per-DG one), one MD removal per MD-backed DG.
struct DriveGroupDeleters {
  std::function<base::Error(const std::vector<uint32_t>& ids, kvapi::DriveGroupDeleteReply* reply)>
      daemon;
  std::function<base::Error(uint32_t id)> md;
};

// Deletes ids (in order) and builds the result. A failed daemon call ends
// everything before any MD-backed DG is touched and is returned as the error.
base::Result<DeleteDriveGroupResult> DeleteDriveGroups(const std::vector<uint32_t>& ids,
                                                       const DriveGroupDeleters& deleters);

}  // namespace subcmd::del
