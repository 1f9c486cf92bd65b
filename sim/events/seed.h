// Synthetic events for trying the event commands on a log of any size.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/store/event_log.h"

namespace sim {

// n events spread evenly over the 30 days that end at now (Unix seconds),
// oldest first, cycling through every code and message version of the
// catalogue with plausible keys, and through every severity. The same n and
// now give the same events.
std::vector<Event> SyntheticEvents(uint64_t n, int64_t now);

}  // namespace sim
