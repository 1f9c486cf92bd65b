// One poll of the daemon through kavroctl's JSON records: the PDs, the DGs
// and the event log from a given time on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eventd/watch.h"
#include "monitor/collect.h"

namespace eventd {

// "yyyy-MM-dd hh:mm:ss" in UTC, as `list event --start-time` reads it.
std::string UtcTime(uint64_t epoch);

// How long one poll's kavroctl runs may take together (kavro-metrics'
// default time-out); a run still going then is killed.
inline constexpr unsigned kReadTimeoutSeconds = 30;

// Reads the daemon with options' kavroctl and port. kavroctl that cannot be
// run, or a poll not done within kReadTimeoutSeconds, counts as a daemon
// that does not answer (nothing can be read). A command the daemon fails
// leaves its part out, with a line in errors.
Reading ReadDaemon(const monitor::CollectOptions& options, uint64_t events_from,
                   std::vector<std::string>& errors);

}  // namespace eventd
