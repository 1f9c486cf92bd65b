/*
 * Builds events from their index alone, with no clock or random source. Kinds lists the codes and
 * message versions with the placeholder names of their templates, event i takes the kind at i
 * modulo the size of that list, and Value fills the placeholders from i. To support a new
 * placeholder, add a rule to Value; without one it gets a generic text.
 */
#include "sim/events/seed.h"

#include <map>
#include <string>
#include <utility>

#include "sim/events/catalogue.h"

namespace sim {
namespace {

// In seconds: 30 * 24 * 3600 = 2,592,000.
constexpr int64_t kSpan = int64_t{30} * 24 * 3600;

struct Kind {
  uint64_t code;
  uint64_t version;
  kvapi::EventSeverity severity;
  std::vector<std::string> names;  // placeholders of the template
};

// Returns the names between "${" and "}" in order, repeats included: "PD ${pd_id} is ${state}"
// gives pd_id and state. An opening with no closing brace ends the scan and keeps the names found
// so far.
std::vector<std::string> Placeholders(const std::string& text) {
  std::vector<std::string> names;
  for (size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2)) {
    size_t end = text.find('}', at + 2);
    if (end == std::string::npos) break;
    names.push_back(text.substr(at + 2, end - at - 2));
  }
  return names;
}

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  // This entry does not depend on the catalogue, so the list is never empty and the modulo in
  // SyntheticEvents never divides by zero.
  kinds.push_back({kEvFreeText, 1, kvapi::EVS_INFO, {"detail"}});
  for (const EventType& t : EventCatalogue()) {
    for (const auto& [version, text] : t.messages) {
      kinds.push_back({t.code, version, t.severity, Placeholders(text)});
    }
  }
  return kinds;
}

// Cycles through eight names with a six-digit serial: i = 10 gives 10 % 8 = 2, so the name ends in
// 000002.
std::string Guid(uint64_t i) {
  std::string serial = std::to_string(i % 8);
  return "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM" + std::string(6 - serial.size(), '0') +
         serial;
}

// A value that reads like the real thing for each key the templates use.
std::string Value(const std::string& name, uint64_t i) {
  static const char* const kStates[] = {"OPTIMAL", "DEGRADED", "INIT", "RECOVERY", "FAILED"};
  static const char* const kPolicies[] = {"none", "auto_fix", "stop_on_error"};
  static const char* const kModes[] = {"off", "hourly", "daily", "weekly", "monthly"};
  static const std::map<std::string, std::string> kFixed = {
      {"action", "start"},
      {"attr", "rebuild_speed"},
      {"base", "2026-01-01 02:00"},
      {"init", "background"},
      {"ip", "192.168.100.10"},
      {"kind", "manual"},
      {"reason", "not OPTIMAL"},
      {"trans_type", "tcp"},
      {"version", "sim"},
      {"trans_addr", "192.168.100.10:4420"},
      {"target_id", "nqn.2023-04.com.example:target1"},
      {"speed", "normal"},
      {"scope", "global"},
      {"srvc_id", "4420"},
  };
  if (name == "pd_id" || name == "old_pd_id") return std::to_string(i % 32);
  if (name == "dg_id") return std::to_string(i % 4);
  if (name == "vd_id") return std::to_string(i % 32);
  if (name == "port_id") return std::to_string(1 + i % 2);
  // The old GUID is that of the next index, so an event with both never names the same drive
  // twice.
  if (name == "guid" || name == "old_guid") return Guid(name == "guid" ? i : i + 1);
  if (name == "device" || name == "dev_path") return "/dev/nvme" + std::to_string(i % 8) + "n1";
  if (name == "pd_ids") return std::to_string(i % 8) + "," + std::to_string((i + 1) % 8);
  if (name == "dg_ids") return std::to_string(i % 4);
  if (name == "state" || name == "from") return kStates[i % 5];
  // One step ahead of "from", so the two always differ: i = 4 gives FAILED to OPTIMAL.
  if (name == "to") return kStates[(i + 1) % 5];
  if (name == "policy") return kPolicies[i % 3];
  if (name == "mode") return kModes[i % 5];
  if (name == "errors" || name == "count") return std::to_string(i % 8);
  if (name == "pd_count") return std::to_string(2 + i % 7);
  if (name == "checked") return std::to_string(1 + i % 4);
  // Whole GiB from 1 to 64: i = 3 gives 4 << 30 = 4294967296.
  if (name == "size" || name == "capacity") return std::to_string((1 + i % 64) << 30);
  if (name == "value") return std::to_string(i % 100);
  if (name == "detail") return "Synthetic event " + std::to_string(i);
  auto it = kFixed.find(name);
  return it != kFixed.end() ? it->second : name + "-" + std::to_string(i % 10);
}

}  // namespace

std::vector<Event> SyntheticEvents(uint64_t n, int64_t now) {
  static const kvapi::EventSeverity kSeverities[] = {
      kvapi::EVS_INFO, kvapi::EVS_WARN, kvapi::EVS_ERROR, kvapi::EVS_CRITICAL, kvapi::EVS_FATAL};
  const std::vector<Kind> kinds = Kinds();
  std::vector<Event> events;
  events.reserve(n);
  // A time less than 30 days after the epoch starts the window at 0, since a negative start would
  // wrap in the unsigned cast below.
  int64_t start = now > kSpan ? now - kSpan : 0;
  for (uint64_t i = 0; i < n; ++i) {
    const Kind& kind = kinds[i % kinds.size()];
    Event e;
    // The product is formed in 128 bits because kSpan * i can pass 64 bits for a huge n. Dividing
    // last keeps rounding from adding up: n = 4 gives offsets 0, 648000, 1296000 and 1944000, so
    // the end of the window is not reached.
    e.epoch = static_cast<uint64_t>(start) +
              static_cast<uint64_t>(static_cast<unsigned __int128>(kSpan) * i / n);
    e.type = kind.code;
    e.message_version = kind.version;
    // Mostly the type's own severity; every fifth event takes the next of
    // all severities in turn, so each is present in any 25 events.
    e.severity = i % 5 == 4 ? kSeverities[(i / 5) % 5] : kind.severity;
    // A name used twice in a template is stored once; Value gives the same text both times.
    for (const std::string& name : kind.names) e.keys.emplace(name, Value(name, i));
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace sim
