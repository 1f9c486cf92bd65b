#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kavroapi.pb.h"
#include "kvoutput/output.h"

namespace subcmd::describe {

struct CCSubTask {
  uint32_t DgId = 0;
  uint64_t CurPos = 0;
  uint64_t EndPos = 0;
  int64_t StartedEpoch = 0;
  int64_t EndEpoch = 0;
  bool Aborted = false;
};

struct CCTask {
  bool Running = false;
  int64_t StartedEpoch = 0;
  int64_t EndEpoch = 0;
  kvapi::CCPolicy Policy = kvapi::CCP_NONE;
  uint32_t CurIdx = 0;
  std::vector<CCSubTask> SubTasks;
};

struct CCResult {
  std::string ScheduleMode;
  int64_t ScheduleBaseTime = 0;
  std::vector<uint32_t> ExcludedDgs;
  std::string Policy;
  int64_t NextScheduleTime = 0;
  CCTask CurrentTask;
};

// The display texts of the reply's numbers; "" for unknown ones, and a time of
// 0 shows as "".
std::string scheduleModeToString(int mode);
std::string policyToString(int policy);
std::string timeToString(int64_t epoch);
// "Aborted", "Pending", "Checking (progress: 12.50%)" or "Completed".
std::string SubTaskStatus(const CCSubTask& task);

CCResult BuildCCResult(const kvapi::CCDescribeReply& reply);
kvoutput::Json ToJson(const CCResult& result);
void PrintCCResult(cli::Command& cmd, const CCResult& result);

}  // namespace subcmd::describe
