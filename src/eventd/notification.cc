/*
 * Turns severities and classes into the fixed words used in messages, and draws the text and the
 * component out of event lines. The functions keep no state, and the parsing ones have an answer
 * for input that does not fit: the whole line, the event type, WARNING, or nullopt. Some returned
 * views point into the caller's text and last only as long as it does.
 */
#include "eventd/notification.h"

#include <array>
#include <cctype>

namespace eventd {
namespace {

// Indexed by the value of Severity, and ParseSeverity casts the index back, so the order must
// match the enum.
constexpr std::array<std::string_view, 5> kSeverityNames = {"INFO", "WARNING", "ERROR", "CRITICAL",
                                                            "FATAL"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at text[pos...], empty when none.
std::string_view DigitsAt(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(pos, end - pos);
}

// Keeps a match from starting inside a word: the "PD" in "XPD3" does not count.
bool WordStart(std::string_view text, size_t pos) {
  return pos == 0 || !std::isalnum(static_cast<unsigned char>(text[pos - 1]));
}

}  // namespace

std::string_view SeverityName(Severity severity) {
  return kSeverityNames[static_cast<size_t>(severity)];
}

std::optional<Severity> ParseSeverity(std::string_view word) {
  for (size_t i = 0; i < kSeverityNames.size(); ++i) {
    const std::string_view name = kSeverityNames[i];
    if (name.size() != word.size()) continue;
    bool same = true;
    for (size_t j = 0; j < name.size() && same; ++j) {
      // The names are all upper case, so only the given word needs converting.
      same = std::toupper(static_cast<unsigned char>(word[j])) == name[j];
    }
    if (same) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

Severity EventSeverity(std::string_view name) {
  return ParseSeverity(name).value_or(Severity::kWarning);
}

std::string_view JournalPrefix(Severity severity) {
  switch (severity) {
    case Severity::kInfo:
      return "<6>";
    case Severity::kWarning:
      return "<4>";
    case Severity::kError:
      return "<3>";
    case Severity::kCritical:
    case Severity::kFatal:
      break;
  }
  return "<2>";
}

std::string_view ClassName(Class cls) {
  switch (cls) {
    case Class::kEvent:
      return "event";
    case Class::kDriveGroupState:
      return "dg-state";
    case Class::kPhysicalDriveState:
      return "pd-state";
    case Class::kDaemonDown:
      return "daemon-down";
    case Class::kDaemonUp:
      return "daemon-up";
    case Class::kTest:
      break;
  }
  return "test";
}

std::string_view EventText(std::string_view line) {
  if (!line.starts_with('[')) return line;
  // "[12:00][ERROR] PD3 failed" yields "PD3 failed"; a line lacking any of the marks comes back
  // whole.
  const size_t mark = line.find("][");
  if (mark == std::string_view::npos) return line;
  const size_t end = line.find("] ", mark + 2);
  return end == std::string_view::npos ? line : line.substr(end + 2);
}

std::string EventComponent(std::string_view text, uint64_t event_type) {
  for (size_t pos = 0; pos + 2 < text.size(); ++pos) {
    const std::string_view two = text.substr(pos, 2);
    if ((two != "PD" && two != "DG") || !WordStart(text, pos)) continue;
    const std::string_view id = DigitsAt(text, pos + 2);
    // Letters without a number are passed over, so "DG of PD3" yields "PD3".
    if (id.empty()) continue;
    std::string component(two);
    component.append(id);
    const size_t after = pos + 2 + id.size();
    // "DG0/VD1 degraded" yields "DG0/VD1", while "DG0/VD" without a number yields "DG0".
    if (two == "DG" && text.substr(after, 3) == "/VD") {
      const std::string_view vd = DigitsAt(text, after + 3);
      if (!vd.empty()) component.append("/VD").append(vd);
    }
    return component;
  }
  return std::string("type ").append(std::to_string(event_type));
}

}  // namespace eventd
