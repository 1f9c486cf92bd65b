#include "eventd/reading.h"

#include <chrono>
#include <ctime>

namespace eventd {

std::string UtcTime(uint64_t epoch) {
  const auto t = static_cast<time_t>(epoch);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  const size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

Reading ReadDaemon(const monitor::CollectOptions& options, uint64_t events_from,
                   std::vector<std::string>& errors) {
  Reading reading;
  // The states only (no SMART logs: one kavroctl run per PD that nothing
  // here compares), and every run of the poll under one deadline, so a
  // daemon that hangs a call is a daemon not answering.
  monitor::CollectOptions poll = options;
  poll.details = false;
  poll.health = false;
  poll.timeout_seconds = kReadTimeoutSeconds;
  poll.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReadTimeoutSeconds);
  auto snapshot = monitor::Collect(poll);
  if (!snapshot.Ok()) {
    reading.why_not = snapshot.Err().Message();
    return reading;
  }
  if (!snapshot->up) {
    reading.why_not =
        snapshot->errors.empty() ? "the daemon does not answer" : snapshot->errors.front();
    return reading;
  }
  reading.answered = true;
  reading.physical_drives = std::move(snapshot->physical_drives);
  reading.drive_groups = std::move(snapshot->drive_groups);
  for (std::string& e : snapshot->errors) errors.push_back(std::move(e));

  const std::vector<std::string> args = {
      "list", "event", "--start-time", UtcTime(events_from), "--end-time", "9999-12-31 23:59:59"};
  auto record = monitor::RunRecord(poll, args);
  if (!record.Ok()) {
    errors.push_back(record.Err().Message());
  } else if (record->error_code != 0) {
    errors.push_back("list event: " + record->error_message + " (code " +
                     std::to_string(record->error_code) + ")");
  } else if (auto events = monitor::ReadEvents(record->result); !events.Ok()) {
    errors.push_back("list event: " + events.Err().Message());
  } else {
    reading.events = std::move(*events);
  }
  return reading;
}

}  // namespace eventd
