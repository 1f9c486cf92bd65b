// The daemon's event log: events appended by every state change, listed by
// window and lowest severity, pruned by date and count. Kept in memory and,
// when a file is given, as one JSON line per event (appended; rewritten
// atomically when pruned). Not thread-safe: the model's lock guards it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace sim {

struct Event {
  uint64_t id = 0;     // assigned by the log
  uint64_t epoch = 0;  // Unix seconds
  kvapi::EventSeverity severity = kvapi::EVS_INFO;
  uint64_t message_version = 1;
  uint64_t type = 0;
  std::map<std::string, std::string> keys;
};

kvapi::EventInfo ToEventInfo(const Event& event);

class EventLog {
 public:
  // path empty: memory only. At most cap events are kept (oldest dropped).
  static constexpr size_t kDefaultCap = 10000;
  explicit EventLog(std::string path = "", size_t cap = kDefaultCap);

  // Reads the file if it exists. A line that is no JSON object (torn by a
  // crash) is skipped; an object with a missing, non-integral or out-of-range
  // field is an error naming the file and line.
  base::Error Load();

  // Replaces the whole log by events (IDs from 1), keeping at least as many
  // as given, and rewrites the file.
  base::Error Reset(std::vector<Event> events);

  // Gives each event the next ID and keeps it.
  base::Error Append(std::vector<Event> events);

  // Events with start <= epoch <= end and severity >= min_severity (0: all),
  // in log order (ascending ID).
  std::vector<Event> List(uint64_t start, uint64_t end, int min_severity) const;
  // The same events appended to out as an encoded EventListReply, written
  // straight from the log (event_wire.cc): no message per event.
  void EncodeList(uint64_t start, uint64_t end, int min_severity, std::string* out) const;

  // Deletes events older than before_epoch (0: no date limit), then keeps only
  // the keep_newest newest ones (-1: no count limit, 0: none).
  base::Error Delete(int64_t before_epoch, int32_t keep_newest);

  const std::deque<Event>& events() const { return events_; }
  uint64_t next_id() const { return next_id_; }

 private:
  base::Error Rewrite();
  base::Error AppendLines(const std::vector<Event>& events);

  std::string path_;
  size_t cap_;
  std::deque<Event> events_;
  uint64_t next_id_ = 1;
};

}  // namespace sim
