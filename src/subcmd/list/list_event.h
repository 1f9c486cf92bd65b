#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "kavroapi.pb.h"
#include "subcmd/list/event_catalogue.h"

namespace subcmd::list {

struct EventListOptions {
  uint64_t StartTime = 0;  // Unix seconds
  uint64_t EndTime = 0;    // Unix seconds
  kvapi::EventSeverity Severity = kvapi::EVS_ALL;
};

struct EventInfo {
  uint64_t Id = 0;
  uint64_t Epoch = 0;
  std::string Severity;  // the severity's name
  uint64_t MessageVersion = 0;
  uint64_t EventType = 0;
  std::string Message;  // the whole printed line
};

// The printed line: "[<local time>][<severity name>] <text>".
std::string ProcessMessage(const std::string& severity, uint64_t epoch, uint64_t event_type,
                           const google::protobuf::Map<std::string, std::string>& event_keys,
                           uint64_t message_version, const kvutils::KavroEventMap& catalogue);

// Ascending epoch, then ascending id; stable. Returns the order as indices.
std::vector<uint32_t> SortedOrder(const std::vector<EventInfo>& events);

// Where a listing goes, piece by piece: standard output or a file.
using TextSink = std::function<void(std::string_view)>;

// Default form: one line per event on standard output, or the notice that
// there are none on standard error.
void PrintListEventResult(cli::Command& cmd, const std::vector<EventInfo>& events,
                          const std::vector<uint32_t>& order);

// The lines of the default form, in order; for a terminal, with each
// message's control characters escaped.
void WriteEventLines(const TextSink& out, const std::vector<EventInfo>& events,
                     const std::vector<uint32_t>& order, bool escape_controls);

// The JSON record of a successful listing, written piece by piece.
void WriteEventsJson(const TextSink& out, const std::vector<EventInfo>& events,
                     const std::vector<uint32_t>& order);
void WriteEventsJson(std::FILE* out, const std::vector<EventInfo>& events,
                     const std::vector<uint32_t>& order);

}  // namespace subcmd::list
