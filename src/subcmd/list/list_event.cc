/*
 * Fetches the daemon's events for a time range and severity and writes them as text lines or JSON,
 * to standard output or a file. PreRun turns the option texts into request values; Run loads the
 * message catalogue, renders each event as it arrives, and sorts a vector of indices that the
 * writers follow. The writers take a TextSink, so the same code serves both destinations. Events
 * and order are held by shared pointers because the output callbacks outlive Run.
 */
#include "subcmd/list/list_event.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/quote.h"
#include "common/local_time.h"
#include "host/atomic_file.h"
#include "kvapi/daemon.h"
#include "kvoutput/json.h"
#include "shared/event_severity.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::list {

// Builds "[time][severity] " and then the message. A nonzero type selects a catalogue entry and
// the version a template within it; with template "PD ${id} failed" and key id = 3 the line ends
// in "PD 3 failed". Type 0 has no template and takes its text from the "detail" key. When a lookup
// finds nothing, the line is just the prefix.
std::string ProcessMessage(const std::string& severity, uint64_t epoch, uint64_t event_type,
                           const google::protobuf::Map<std::string, std::string>& event_keys,
                           uint64_t message_version, const kvutils::KavroEventMap& catalogue) {
  std::string line("[");
  line.append(common::LocalTimeText(static_cast<int64_t>(epoch))).append("][");
  line.append(severity).append("] ");
  if (event_type != 0) {
    auto entry = catalogue.find(std::to_string(event_type));
    if (entry != catalogue.end()) {
      auto text = entry->second.Messages.find(std::to_string(message_version));
      if (text != entry->second.Messages.end()) {
        line += kvutils::ParseAndReplace(text->second, event_keys);
      }
    }
  } else if (auto detail = event_keys.find("detail"); detail != event_keys.end()) {
    line += detail->second;
  }
  return line;
}

// Sorts indices, so the events with their strings stay where they are. Order is by epoch, then ID,
// and full ties keep their arrival order. Events (20, 1), (10, 5), (10, 4), given as epoch and ID,
// yield 2, 1, 0.
std::vector<uint32_t> SortedOrder(const std::vector<EventInfo>& events) {
  std::vector<uint32_t> order(events.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const EventInfo& x = events[a];
    const EventInfo& y = events[b];
    return x.Epoch != y.Epoch ? x.Epoch < y.Epoch : x.Id < y.Id;
  });
  return order;
}

// On a terminal a message is shown with its control characters escaped (one
// line, no sequences); a file gets the messages as the daemon sent them.
void WriteEventLines(const TextSink& out, const std::vector<EventInfo>& events,
                     const std::vector<uint32_t>& order, bool escape_controls) {
  for (uint32_t i : order) {
    if (escape_controls) {
      out(base::EscapeControls(events[i].Message));
    } else {
      out(events[i].Message);
    }
    // Sent apart from the message, so that escaping does not touch the line break that ends each
    // event.
    out("\n");
  }
}

void PrintListEventResult(cli::Command&, const std::vector<EventInfo>& events,
                          const std::vector<uint32_t>& order) {
  if (events.empty()) {
    // The notice uses standard error, which keeps it out of a redirected listing.
    std::fputs("No events can be listed\n", stderr);
    return;
  }
  WriteEventLines([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
                  events, order, true);
}

// Writes the JSON record piece by piece, holding the text of one event at a time. The success
// header goes out first and cannot be taken back, so call this only once the whole listing has
// been fetched.
void WriteEventsJson(const TextSink& out, const std::vector<EventInfo>& events,
                     const std::vector<uint32_t>& order) {
  out("{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": [");
  // Closing the bracket at once gives "Result": [] without a line break inside.
  if (events.empty()) {
    out("]\n}\n");
    return;
  }
  std::string chunk;
  bool first = true;
  for (uint32_t i : order) {
    const EventInfo& e = events[i];
    // The separator goes in front of each record: a bare line break for the first, a comma and
    // line break for the others. That way no comma follows the last one. Assigning also drops the
    // previous record's text from chunk.
    chunk.assign(first ? "\n" : ",\n");
    first = false;
    // The literals put no quotes around Severity and Message, because EncodeJson returns them
    // already quoted and escaped.
    chunk += "        {\n            \"Id\": " + std::to_string(e.Id) +
             ",\n            \"Epoch\": " + std::to_string(e.Epoch) +
             ",\n            \"Severity\": " + kvoutput::EncodeJson(e.Severity) +
             ",\n            \"MessageVersion\": " + std::to_string(e.MessageVersion) +
             ",\n            \"EventType\": " + std::to_string(e.EventType) +
             ",\n            \"Message\": " + kvoutput::EncodeJson(e.Message) + "\n        }";
    out(chunk);
  }
  out("\n    ]\n}\n");
}

// Adapts a stdio stream to the sink form. The stream remains the caller's and is not closed here.
void WriteEventsJson(std::FILE* out, const std::vector<EventInfo>& events,
                     const std::vector<uint32_t>& order) {
  WriteEventsJson([out](std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); },
                  events, order);
}

namespace {

// The strings hold the flags as typed. PreRun converts the first three into opts, while output is
// used unchanged as a path.
struct State {
  std::string severity, start_time, end_time, output;
  EventListOptions opts;
};

base::Result<kvapi::EventSeverity> ParseSeverity(const std::string& word) {
  std::string lower = word;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char may hold for non-ASCII bytes.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // No --severity means no filter.
  if (lower.empty()) return kvapi::EVS_ALL;
  if (lower == "info") return kvapi::EVS_INFO;
  if (lower == "warn" || lower == "warning") return kvapi::EVS_WARN;
  if (lower == "critical") return kvapi::EVS_CRITICAL;
  if (lower == "fatal") return kvapi::EVS_FATAL;
  // Quotes the word as the user typed it, not the lowered copy.
  return kvoutput::SyntaxError("Unknown severity: " + word);
}

base::Result<uint64_t> ParseTime(const std::string& text) {
  auto epoch = common::ParseUtcDateTime(text);
  if (!epoch) {
    return kvoutput::SyntaxError("Parsing datetime \"" + text +
                                 R"(" as "yyyy-MM-dd hh:mm:ss" failed)");
  }
  return static_cast<uint64_t>(*epoch);
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args&, State& s) {
  auto severity = ParseSeverity(s.severity);
  if (!severity.Ok()) return severity.Err();
  s.opts.Severity = *severity;
  // The clock is read once, so with neither time given the range is exactly the year that ends at
  // this moment.
  const auto now = static_cast<int64_t>(std::time(nullptr));
  if (!s.start_time.empty()) {
    auto start = ParseTime(s.start_time);
    if (!start.Ok()) return start.Err();
    s.opts.StartTime = *start;
  } else {
    // Counted back from now, also when --end-time names another moment.
    s.opts.StartTime = static_cast<uint64_t>(common::OneYearBefore(now));
  }
  if (!s.end_time.empty()) {
    auto end = ParseTime(s.end_time);
    if (!end.Ok()) return end.Err();
    s.opts.EndTime = *end;
  } else {
    s.opts.EndTime = static_cast<uint64_t>(now);
  }
  // Checked after the arguments and before the daemon call; the file itself
  // is written only once the whole listing is there.
  if (!s.output.empty()) return host::CheckReplaceable(s.output);
  return {};
}

// The listing replaces the --output file as a whole (private to its owner),
// or not at all: the old file stays when anything fails on the way.
base::Error WriteOutputFile(const std::string& path, const std::vector<EventInfo>& events,
                            const std::vector<uint32_t>& order) {
  auto file = host::AtomicFileWriter::Open(path, 0600);
  if (!file.Ok()) return file.Err();
  const TextSink sink = [&file](std::string_view text) { file->Write(text); };
  // The file follows the same format setting as the terminal, so JSON output gives a JSON file and
  // any other format gives text lines.
  if (kvoutput::FormatSetting() == "json") {
    WriteEventsJson(sink, events, order);
  } else {
    WriteEventLines(sink, events, order, false);
  }
  return file->Commit();
}

// gRPC's code for a message over a size limit, on either side.
constexpr uint32_t kResourceExhausted = 8;

// A success streams its record (the list may be too large to build as one
// JSON value); a catalogue that cannot be loaded has a line of its own before
// the status line.
kvoutput::Outcome Run(cli::Command& cmd, const State& s) {
  // Loaded before the daemon is asked, since the callback below needs the catalogue to render each
  // message.
  auto catalogue = kvutils::GetEventL10nMap();
  if (!catalogue.Ok()) {
    kvoutput::Outcome outcome(catalogue.Err());
    outcome.lines.push_back({catalogue.Err(), "", kvoutput::CommandWords{"Get", "Event List"}});
    return outcome;
  }
  kvapi::EventListRequest request;
  request.set_starttime(s.opts.StartTime);
  request.set_endtime(s.opts.EndTime);
  request.set_severity(s.opts.Severity);
  // Shared, because the callbacks returned at the end still read the events after Run's locals are
  // gone.
  auto events = std::make_shared<std::vector<EventInfo>>();
  // Each event is reduced to its final fields and message text on arrival, so its key map need not
  // be kept for the output step.
  base::Error err = kvapi::daemon::EventList(request, [&](const kvapi::EventInfo& e) {
    const char* name = shared::SeverityWord(e.severity());
    events->push_back({e.id(), e.epoch(), name, e.message_version(), e.event_type(),
                       ProcessMessage(name, e.epoch(), e.event_type(), e.event_keys(),
                                      e.message_version(), *catalogue)});
  });
  // Has to precede the general error check, which would return the same error without the advice.
  // The code is kept, and only the message grows.
  if (err.Code() == kResourceExhausted) {
    return base::Error::Coded(
        err.Code(), err.Message() +
                        " (the event list is too large for one reply; narrow it with --start-time, "
                        "--end-time or --severity, or prune it with delete event)");
  }
  // Events collected before a failure are dropped; a partial listing is not shown.
  if (err) return err;
  // Computed after the fetch has ended, because the indices must cover the complete vector.
  auto order = std::make_shared<const std::vector<uint32_t>>(SortedOrder(*events));
  if (!s.output.empty()) {
    // The status line comes after the file is complete, so it tells the truth.
    if (base::Error write_err = WriteOutputFile(s.output, *events, *order)) return write_err;
    // The notice of an empty listing goes to the terminal, not into the file.
    auto notice = [&cmd, events, order] {
      if (events->empty()) PrintListEventResult(cmd, *events, *order);
    };
    // The first callback is the JSON writer and the second the text printer, as in the call below.
    // The JSON one does nothing here, since the record is already in the file.
    return kvoutput::Outcome::Streamed([] {}, notice);
  }
  // The lambdas copy the shared pointers, which keeps events and order alive until one of them has
  // run.
  return kvoutput::Outcome::Streamed(
      [events, order] { WriteEventsJson(stdout, *events, *order); },
      [&cmd, events, order] { PrintListEventResult(cmd, *events, *order); });
}

}  // namespace

std::unique_ptr<cli::Command> NewListEventCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "event",
      .aliases = {"ev"},
      .short_text = "List events",
      .example =
          "  # List all events on kavro\n"
          "    kavroctl list event\n"
          "\n"
          "  # List events with UTC datetime\n"
          "    kavroctl list event --start-time=\"2023-11-01 00:00:00\" --end-time=\"2023-11-30 "
          "00:00:00\"\n"
          "\n"
          "  # List events of severity equal or greater than WARN\n"
          "    kavroctl list event -s WARN",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().String(
                &st.severity, "severity", 's', "",
                "Filter events by severity, severity levels: Fatal, Critical, Warning, Info");
            cmd.Flags().String(&st.start_time, "start-time", 0, "",
                               "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"");
            cmd.Flags().String(&st.end_time, "end-time", 0, "",
                               "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"");
            // Empty stands for standard output: PreRun then skips the path check and Run writes no
            // file.
            cmd.Flags().String(&st.output, "output", 'o', "", "Output to a file");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::list
