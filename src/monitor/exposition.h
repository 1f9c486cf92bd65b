// Prometheus text exposition (format 0.0.4): metric families with their
// HELP and TYPE lines and one line per sample.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace monitor {

using Labels = std::vector<std::pair<std::string, std::string>>;

struct Sample {
  Labels labels;
  std::string value;  // already in exposition form (see Integer, Real)
};

struct MetricFamily {
  std::string name;
  std::string help;
  std::string type;  // gauge, counter, ...
  std::vector<Sample> samples;
};

// Sample values: integers exactly (byte counts above 2^53 lose nothing),
// other numbers in the shortest form that reads back the same.
std::string Integer(uint64_t value);
std::string Real(double value);

// The families in order; a family without samples is left out, since a
// HELP line alone tells a reader nothing.
std::string RenderExposition(const std::vector<MetricFamily>& families);

}  // namespace monitor
