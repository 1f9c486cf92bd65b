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

// Reads the daemon. kavroctl that cannot be run counts as a daemon that
// does not answer (nothing can be read). A command the daemon fails leaves
// its part out, with a line in errors.
Reading ReadDaemon(const monitor::CollectOptions& options, uint64_t events_from,
                   std::vector<std::string>& errors);

}  // namespace eventd
