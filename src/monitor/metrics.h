// The Prometheus metrics of a snapshot: names, HELP texts and labels in one
// place. Labels carry only IDs, state words and identity; no event text or
// time ever becomes a label.
#pragma once

#include <string_view>
#include <vector>

#include "monitor/exposition.h"
#include "monitor/snapshot.h"

namespace monitor {

// The metric families of snapshot, plus the collector's own duration and
// kavro_build_info with version.
std::vector<MetricFamily> BuildMetrics(const Snapshot& snapshot, double duration_seconds,
                                       std::string_view version);

}  // namespace monitor
