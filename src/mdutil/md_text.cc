/*
 * Turns text from the kernel and mdadm into numbers and state words, without file access or shared
 * state. ParseInt and ParseUint both rest on ParseDigits and turn its failures into 0, so their
 * callers cannot tell bad text from a real zero. ArrayState and PDStateOfMember compare whole
 * words, so their input has to be trimmed beforehand. The trimming functions return views into the
 * caller's text, which must outlive them.
 */
#include "mdutil/md_text.h"

#include <limits>

namespace mdutil {
namespace {

// The fixed list keeps the result independent of the locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips one or more digits at s[*i]; false when there is none.
bool SkipDigits(std::string_view s, size_t* i) {
  size_t start = *i;
  while (*i < s.size() && IsDigit(s[*i])) ++*i;
  return *i > start;
}

bool ParseDigits(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying, because unsigned arithmetic would wrap unnoticed.
    // With v at 1844674407370955161, a last digit of 5 just fits the 64-bit maximum, while a 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::map<std::string, std::string> ParseKeyValuePairs(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // substr clips a length of npos to the end of the text, so a last line without a line feed is
    // still read.
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return out;
}

int64_t ParseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  uint64_t v;
  if (!ParseDigits(s, &v)) return 0;
  const auto limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. That value, 2^63, is returned as a
    // constant because it does not fit int64_t before negation.
    if (v > limit + 1) return 0;
    return v == limit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
  }
  return v > limit ? 0 : static_cast<int64_t>(v);
}

uint64_t ParseUint(std::string_view s) {
  uint64_t v;
  return ParseDigits(s, &v) ? v : 0;
}

std::string TrimPartitionSuffix(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(base);
  if (!name.starts_with("nvme")) return std::string(path);
  // Only the last path element is searched, so a 'p' in a directory name cannot cut the path
  // short.
  size_t p = name.find('p');
  if (p == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, base + p));
}

bool IsNvmeNamespaceName(std::string_view name) {
  // Each "nvme" in the name is tried as a possible start, since only the end is fixed. "nvme0n1"
  // matches; "nvme0n1p2" fails because text follows the second digits, and "nvme0" fails for want
  // of an 'n'.
  for (size_t at = name.find("nvme"); at != std::string_view::npos;
       at = name.find("nvme", at + 1)) {
    size_t i = at + 4;
    if (!SkipDigits(name, &i)) continue;
    if (i >= name.size() || name[i] != 'n') continue;
    ++i;
    if (SkipDigits(name, &i) && i == name.size()) return true;
  }
  return false;
}

bool MemberDeviceName(std::string_view link, std::string* name) {
  size_t first = link.find('-');
  if (first == std::string_view::npos) return false;
  // Without a second hyphen find gives npos, and substr then takes all the rest: "dev-nvme0n1p2"
  // yields "nvme0n1p2".
  std::string_view rest = link.substr(first + 1);
  *name = std::string(rest.substr(0, rest.find('-')));
  return true;
}

// "1000 / 4000" gives position 1000 and 25 percent. Text without a slash gives zero for both.
SyncProgress ParseSyncCompleted(std::string_view text) {
  SyncProgress p;
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return p;
  p.pos = ParseUint(TrimBlanks(text.substr(0, slash)));
  uint64_t total = ParseUint(TrimBlanks(text.substr(slash + 1)));
  // A zero total would make the share infinite or undefined; show none.
  if (total != 0) p.percent = 100.0 * static_cast<double>(p.pos) / static_cast<double>(total);
  return p;
}

std::string ArrayState(std::string_view array_state, std::string_view degraded,
                       std::string_view sync_completed, SyncProgress* progress) {
  if (array_state == "inactive") return "OFFLINE";
  if (degraded != "1") return "OPTIMAL";
  // These two words have to be caught before the parsing below, which would find no slash in them
  // and report a REBUILD at 0 percent.
  if (sync_completed == "none") return "DEGRADED";
  if (sync_completed == "delayed") return "REBUILD (pending)";
  if (progress != nullptr) *progress = ParseSyncCompleted(sync_completed);
  return "REBUILD";
}

std::string PDStateOfMember(std::string_view member_state) {
  // Empty text is what ReadTrimmedOrEmpty gives for an unreadable state file, so it counts as a
  // lost member.
  if (member_state.empty()) return "MISSING";
  if (member_state == "spare") return "HOTSPARE";
  if (member_state == "faulty" || member_state == "blocked") return "FAILED";
  if (member_state == "in_sync" || member_state == "writemostly") return "ONLINE";
  if (member_state == "rebuild") return "REBUILD";
  return "UNKNOWN";
}

}  // namespace mdutil
