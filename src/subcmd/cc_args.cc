#include "subcmd/cc_args.h"

#include "base/parse_int.h"
#include "common/local_time.h"
#include "kvoutput/output.h"

namespace subcmd {
namespace {

// Empty parts are kept: "2024//5" gives "2024", "" and "5", and an empty text gives one empty
// part. The callers' test for three parts therefore counts slashes exactly.
std::vector<std::string> SplitSlash(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    // When no slash is left, slash is npos, and as a length that takes the rest of the text.
    parts.push_back(text.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

base::Result<kvapi::CCPolicy> PolicyWord(const std::string& word) {
  if (word == "stop_on_error") return kvapi::CCP_STOP_ON_ERROR;
  if (word == "auto_fix") return kvapi::CCP_AUTO_FIX;
  return kvoutput::SyntaxError("Unknown consistency check policy: " + word);
}

}  // namespace

std::optional<int32_t> ParseDecimalInt32(std::string_view text) {
  base::Result<int64_t> value = base::ParseInt(text, 32);
  if (!value.Ok()) return std::nullopt;
  return static_cast<int32_t>(*value);
}

base::Result<int64_t> ParseEventDate(const std::string& text) {
  const std::vector<std::string> parts = SplitSlash(text);
  auto fail = [&] { return kvoutput::SyntaxError("Failed to parse date: " + text); };
  if (parts.size() != 3) return fail();
  auto year = ParseDecimalInt32(parts[0]);
  auto month = ParseDecimalInt32(parts[1]);
  auto day = ParseDecimalInt32(parts[2]);
  if (!year || !month || !day) return fail();
  return common::LocalEpoch(*year, *month, *day, 0);
}

base::Result<ScheduleMode> ParseScheduledMode(const std::vector<std::string>& args) {
  static const std::pair<const char*, kvapi::CCScheduleMode> kModes[] = {
      {"off", kvapi::CCS_OFF},       {"continuously", kvapi::CCS_CONTINUOUSLY},
      {"hourly", kvapi::CCS_HOURLY}, {"daily", kvapi::CCS_DAILY},
      {"weekly", kvapi::CCS_WEEKLY}, {"monthly", kvapi::CCS_MONTHLY},
  };
  const std::string word = args.size() > 1 ? args[1] : "";
  ScheduleMode out;
  bool known = false;
  for (const auto& [name, mode] : kModes) {
    if (word == name) {
      out.mode = mode;
      known = true;
    }
  }
  if (!known) return kvoutput::SyntaxError("Unknown schedule_mode value: " + word);
  if (out.mode == kvapi::CCS_OFF || out.mode == kvapi::CCS_CONTINUOUSLY) {
    if (args.size() != 2) return kvoutput::SyntaxError("Need exactly 2 arguments");
    return out;
  }
  if (args.size() != 4) return kvoutput::SyntaxError("Need exactly 4 arguments");
  const std::string& date = args[2];
  const std::vector<std::string> parts = SplitSlash(date);
  if (parts.size() != 3) return kvoutput::SyntaxError("Failed to parse date: " + date);
  auto year = ParseDecimalInt32(parts[0]);
  if (!year) return kvoutput::SyntaxError("Invalid year: " + parts[0]);
  auto month = ParseDecimalInt32(parts[1]);
  if (!month || *month < 1 || *month > 12) {
    return kvoutput::SyntaxError("Invalid month: " + parts[1]);
  }
  auto day = ParseDecimalInt32(parts[2]);
  if (!day || *day < 1 || *day > 31) return kvoutput::SyntaxError("Invalid day: " + parts[2]);
  auto hour = ParseDecimalInt32(args[3]);
  if (!hour || *hour < 0 || *hour > 23) return kvoutput::SyntaxError("Invalid hour: " + args[3]);
  int day_of_month = 0;
  const int64_t epoch = common::LocalEpoch(*year, *month, *day, *hour, &day_of_month);
  if (day_of_month != *day) return kvoutput::SyntaxError("Invalid date: " + date);
  out.base_epoch = static_cast<uint64_t>(epoch);
  return out;
}

base::Result<kvapi::CCPolicy> ParseSetPolicy(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvoutput::SyntaxError("Need exactly 2 arguments");
  return PolicyWord(args[1]);
}

base::Result<kvapi::CCPolicy> ParseStartPolicy(const std::string& word) {
  if (word.empty()) return kvapi::CCP_NONE;
  return PolicyWord(word);
}

}  // namespace subcmd
