/*
 * Holds the event log in memory and mirrors it to a file of JSON lines. Load fills the memory from
 * the file; Append numbers new events and either adds their lines or, when the cap pushes old
 * events out, writes the whole file anew, as Reset and Delete do on every call. The changing
 * methods update memory first and the file second, so an error from writing leaves the change in
 * memory. They share events_, kept in ascending ID order, and next_id_, which stays above the IDs
 * held. With an empty path the file steps return at once.
 */
#include "sim/store/event_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/io.h"
#include "sim/store/json_numbers.h"
#include "sim/store/state_tree.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// dump() escapes line breaks inside strings, so an event with "a\nb" as a value still takes
// exactly one line, which ReadLine depends on.
std::string ToLine(const Event& e) {
  nlohmann::ordered_json j = {{"id", e.id},
                              {"epoch", e.epoch},
                              {"severity", static_cast<int>(e.severity)},
                              {"message_version", e.message_version},
                              {"event_type", e.type},
                              {"event_keys", e.keys}};
  return j.dump() + "\n";
}

// Reads one line. Nothing when it is no JSON object (a torn last line after a
// crash); an error text when it is one with a field that is missing or wrong.
std::optional<std::string> FromLine(const std::string& line, Event* e, bool* torn) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which is no object
  // either, so one test covers both cases.
  nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  *torn = !j.is_object();
  if (*torn) return std::nullopt;
  // Answers the error text or nothing, so each call below returns at the first bad field; the
  // fields read before it are already stored in *e.
  auto integer = [&](const char* key, auto* out) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end()) return fmt::format("no \"{}\"", key);
    if (auto why = IntegerValue(*it, out)) return fmt::format("\"{}\" {}", key, *why);
    return std::nullopt;
  };
  int32_t severity = 0;
  if (auto err = integer("id", &e->id)) return err;
  // The log goes on from the greatest ID; the last one leaves it nowhere to go.
  if (e->id == std::numeric_limits<uint64_t>::max()) {
    return fmt::format("\"id\" {} leaves no ID for the events after it", e->id);
  }
  if (auto err = integer("epoch", &e->epoch)) return err;
  if (auto err = integer("severity", &severity)) return err;
  if (auto err = integer("message_version", &e->message_version)) return err;
  if (auto err = integer("event_type", &e->type)) return err;
  e->severity = static_cast<kvapi::EventSeverity>(severity);
  // at() throws when the key is missing and get() when a value is no string; both end in the same
  // text.
  try {
    e->keys = j.at("event_keys").get<std::map<std::string, std::string>>();
  } catch (const std::exception&) {
    return std::string("\"event_keys\" must be an object of strings");
  }
  return std::nullopt;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The log opened as the state tree's files are, for reading line by line (it
// may be large: no copy of it is kept); nullptr when there is none.
base::Result<File> OpenForReading(const std::string& path) {
  std::string name;
  auto dir = TreeDir::Holding(path, &name);
  if (!dir.Ok()) {
    std::error_code ec;
    // A missing directory only means that nothing has been logged yet; other failures are
    // reported. symlink_status does not follow a link, so a parent that is a dangling link counts
    // as present and gives the error.
    if (!fs::exists(fs::symlink_status(fs::path(path).parent_path(), ec))) {
      return File(nullptr, &std::fclose);
    }
    return dir.Err();
  }
  if (!dir->Has(name)) return File(nullptr, &std::fclose);
  auto fd = dir->OpenFile(name, O_RDONLY, false);
  if (!fd.Ok()) return fd.Err();
  // fdopen takes the descriptor over only when it succeeds. Until then fd keeps it, and the
  // release comes after the check so that it has one owner on either path.
  File file(::fdopen(fd->Get(), "r"), &std::fclose);
  if (!file) return base::Error::Plain("cannot read " + path + ": " + std::strerror(errno));
  (void)fd->Release();
  return file;
}

// The next line without its line break; false at the end.
bool ReadLine(FILE* file, std::string* line) {
  line->clear();
  // c is an int so that the byte 0xFF stays distinct from EOF.
  for (int c; (c = getc_unlocked(file)) != EOF;) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  // A last line without its line break still counts: "a\nb" gives "a", then "b", then false. A
  // blank line in the middle returns true with empty text, which Load skips as torn.
  return !line->empty();
}

}  // namespace

kvapi::EventInfo ToEventInfo(const Event& e) {
  kvapi::EventInfo info;
  info.set_id(e.id);
  info.set_epoch(e.epoch);
  info.set_severity(e.severity);
  info.set_message_version(e.message_version);
  info.set_event_type(e.type);
  for (const auto& [k, v] : e.keys) (*info.mutable_event_keys())[k] = v;
  return info;
}

// Does not touch the file; until Load runs, the log is empty and numbers from 1.
EventLog::EventLog(std::string path, size_t cap) : path_(std::move(path)), cap_(cap) {}

base::Error EventLog::Load() {
  events_.clear();
  next_id_ = 1;
  if (path_.empty()) return {};
  auto file = OpenForReading(path_);
  if (!file.Ok()) return file.Err();
  if (!*file) return {};  // no log yet
  std::string line;
  for (int number = 1; ReadLine(file->get(), &line); ++number) {
    Event e;
    bool torn = false;
    if (auto err = FromLine(line, &e, &torn)) {
      return base::Error::Plain(fmt::format("{} line {}: {}", path_, number, *err));
    }
    // Skipped wherever it stands, not just at the end; number still counts it, so later errors
    // name the true line.
    if (torn) continue;
    // IDs 3, 7, 5 in the file give 8 next. The addition cannot wrap, since FromLine refuses the
    // greatest ID.
    next_id_ = std::max(next_id_, e.id + 1);
    events_.push_back(std::move(e));
  }
  // Sorting must come before the trimming below, which takes the front to be the oldest. Events
  // with equal IDs stay in file order.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const Event& a, const Event& b) { return a.id < b.id; });
  while (events_.size() > cap_) events_.pop_front();
  return {};
}

base::Error EventLog::Reset(std::vector<Event> events) {
  events_.clear();
  next_id_ = 1;
  // The cap grows so that the given events and a default's worth of later ones fit: 25000 events
  // under a cap of 10000 raise it to 35000. It is never lowered.
  cap_ = std::max(cap_, events.size() + kDefaultCap);
  for (Event& e : events) {
    e.id = next_id_++;
    events_.push_back(std::move(e));
  }
  return Rewrite();
}

base::Error EventLog::Append(std::vector<Event> events) {
  if (events.empty()) return {};
  // Numbered in the argument itself, so that the copies kept in memory and the lines written below
  // carry the same IDs.
  for (Event& e : events) e.id = next_id_++;
  for (const Event& e : events) events_.push_back(e);
  if (events_.size() > cap_) {
    while (events_.size() > cap_) events_.pop_front();
    // The dropped events' lines must leave the file too, which appending cannot do; the new events
    // are written along with the rest.
    return Rewrite();
  }
  return AppendLines(events);
}

std::vector<Event> EventLog::List(uint64_t start, uint64_t end, int min_severity) const {
  std::vector<Event> out;
  for (const Event& e : events_) {
    if (e.epoch < start || e.epoch > end) continue;
    if (static_cast<int>(e.severity) < min_severity) continue;
    out.push_back(e);
  }
  return out;
}

base::Error EventLog::Delete(int64_t before_epoch, int32_t keep_newest) {
  // Zero and negative values set no date limit, so the cast below sees only positive numbers.
  if (before_epoch > 0) {
    std::deque<Event> kept;
    for (Event& e : events_) {
      if (e.epoch >= static_cast<uint64_t>(before_epoch)) kept.push_back(std::move(e));
    }
    events_.swap(kept);
  }
  if (keep_newest >= 0) {
    // Newest by time, then by ID.
    std::vector<size_t> order(events_.size());
    // Positions are sorted instead of the events, so the log itself stays in ID order. With epochs
    // 10, 30, 20 and keep_newest 2, order becomes 1, 2, 0 and the events at 1 and 2 stay, in that
    // sequence.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (events_[a].epoch != events_[b].epoch) return events_[a].epoch > events_[b].epoch;
      return events_[a].id > events_[b].id;
    });
    std::vector<bool> keep(events_.size(), false);
    for (size_t i = 0; i < order.size() && i < static_cast<size_t>(keep_newest); ++i) {
      keep[order[i]] = true;
    }
    std::deque<Event> kept;
    for (size_t i = 0; i < events_.size(); ++i) {
      if (keep[i]) kept.push_back(std::move(events_[i]));
    }
    events_.swap(kept);
  }
  // next_id_ is left alone, so appends that follow do not reuse the IDs of deleted events.
  return Rewrite();
}

base::Error EventLog::Rewrite() {
  if (path_.empty()) return {};
  std::string text;
  // An estimate that only saves reallocations; longer lines still fit.
  text.reserve(events_.size() * 160);
  for (const Event& e : events_) text += ToLine(e);
  std::string name;
  auto dir = TreeDir::Holding(path_, &name);
  if (!dir.Ok()) return dir.Err();
  return dir->WriteFile(name, text, 0644);
}

base::Error EventLog::AppendLines(const std::vector<Event>& events) {
  if (path_.empty()) return {};
  std::string text;
  for (const Event& e : events) text += ToLine(e);
  std::string name;
  auto dir = TreeDir::Holding(path_, &name);
  if (!dir.Ok()) return dir.Err();
  auto fd = dir->OpenFile(name, O_WRONLY | O_APPEND, true, 0644);
  if (!fd.Ok()) return fd.Err();
  // The batch is joined into one text and written after the existing lines; WriteAll answers an
  // errno value, 0 for success.
  if (int err = base::WriteAll(fd->Get(), text)) {
    return base::Error::Plain("cannot write " + path_ + ": " + std::strerror(err));
  }
  return {};
}

}  // namespace sim
