// How the simulator's EventList reply is best built, measured in process:
// encoded straight from the log (EventLog::EncodeList) or as EventInfo
// messages serialised by protobuf (the same bytes); and what naming the line
// of a refused number in an inventory file costs (NumberLines).
// Build: ninja -C build bench_sim_event_reply
// Usage: build/bench_sim_event_reply [EVENTS] [INVENTORY.json]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/events/seed.h"
#include "sim/store/event_log.h"
#include "sim/store/json_numbers.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string AsMessages(const sim::EventLog& log) {
  kvapi::EventListReply reply;
  reply.mutable_event_list()->Reserve(static_cast<int>(log.events().size()));
  for (const sim::Event& e : log.events()) {
    kvapi::EventInfo* info = reply.add_event_list();
    info->set_id(e.id);
    info->set_epoch(e.epoch);
    info->set_severity(e.severity);
    info->set_message_version(e.message_version);
    info->set_event_type(e.type);
    for (const auto& [key, value] : e.keys) (*info->mutable_event_keys())[key] = value;
  }
  return reply.SerializeAsString();
}

std::string Encoded(const sim::EventLog& log) {
  std::string out;
  log.EncodeList(0, UINT64_MAX, 0, &out);
  return out;
}

template <class Build>
void Time(const char* name, const sim::EventLog& log, Build build) {
  double best = 1e300;
  size_t bytes = 0;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    bytes = build(log).size();
    best = std::min(best, MsSince(start));
  }
  std::printf("%-9s %zu events: best of 3 %.0f ms, %zu bytes\n", name, log.events().size(), best,
              bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::stoull(argv[1]) : 1000000;
  sim::EventLog log;
  if (auto e = log.Reset(sim::SyntheticEvents(n, 1700000000))) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  Time("encoded", log, Encoded);
  Time("messages", log, AsMessages);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak RSS %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  if (argc > 2) {
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    auto start = std::chrono::steady_clock::now();
    const size_t numbers = sim::NumberLines(text.str()).size();
    std::printf("NumberLines %zu bytes, %zu numbers: %.1f ms\n", text.str().size(), numbers,
                MsSince(start));
  }
  return 0;
}
