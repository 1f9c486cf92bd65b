/*
 * Turns metric families into the text a Prometheus scrape reads, with RenderExposition appending
 * every line to one string, Escape keeping free text on its line, and Integer and Real preparing
 * sample values beforehand.
 */
#include "monitor/exposition.h"

#include <fmt/format.h>

#include <cmath>

namespace monitor {
namespace {

// Label values escape backslash, double quote and line feed; HELP texts
// backslash and line feed only.
std::string Escape(const std::string& text, bool quote) {
  std::string out;
  out.reserve(text.size());
  // A single pass means the backslashes added here are never escaped again: a"b becomes a\"b when
  // quote is set and stays a"b in a HELP text.
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string Integer(uint64_t value) { return std::to_string(value); }

std::string Real(double value) {
  // fmt would print nan and inf, while the exposition format spells them NaN, +Inf and -Inf.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

std::string RenderExposition(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& family : families) {
    if (family.samples.empty()) continue;
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", family.name, Escape(family.help, false),
                       family.name, family.type);
    for (const Sample& sample : family.samples) {
      out += family.name;
      if (!sample.labels.empty()) {
        out += '{';
        for (size_t i = 0; i < sample.labels.size(); ++i) {
          if (i > 0) out += ',';
          out += sample.labels[i].first + "=\"" + Escape(sample.labels[i].second, true) + '"';
        }
        out += '}';
      }
      out += ' ' + sample.value + '\n';
    }
  }
  return out;
}

}  // namespace monitor
