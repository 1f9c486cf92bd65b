// Argument parsing of the event-pruning and consistency-check commands: dates
// in the local time zone, schedule modes and policies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace subcmd {

// A decimal signed 32-bit number with an optional sign.
std::optional<int32_t> ParseDecimalInt32(std::string_view text);

// "yyyy/mm/dd" as the Unix seconds of local midnight at the start of that day
// (months and days out of range normalised). Fails with "Failed to parse
// date: <text>" (code 3).
base::Result<int64_t> ParseEventDate(const std::string& text);

struct ScheduleMode {
  kvapi::CCScheduleMode mode = kvapi::CCS_OFF;
  uint64_t base_epoch = 0;
};

// args[0] is "schedule_mode"; then the mode word and, for the periodic modes,
// "yyyy/mm/dd" and the hour (local time). Errors have code 3.
base::Result<ScheduleMode> ParseScheduledMode(const std::vector<std::string>& args);

// `set consistency_check policy <word>`: args[0] is "policy".
base::Result<kvapi::CCPolicy> ParseSetPolicy(const std::vector<std::string>& args);

// The --policy value of `start consistency_check`; empty gives CCP_NONE.
base::Result<kvapi::CCPolicy> ParseStartPolicy(const std::string& word);

}  // namespace subcmd
