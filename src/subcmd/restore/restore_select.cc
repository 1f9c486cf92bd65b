/*
 * Turns the answers typed at restore config and the timestamps found on the drives into decisions
 * and display text. The functions share no state and can be called in any order. ParseSelection
 * does the number work itself and turns to UnderscoresOk only after meeting an underscore.
 */
#include "subcmd/restore/restore_select.h"

#include <ctime>

namespace subcmd::restore {
namespace {

// Width of a selection in bits, sign included: accepted values run from -512 to 511.
constexpr int kBits = 10;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only separate digits (a base prefix counts as a digit).
bool UnderscoresOk(std::string_view s) {
  // Kind of the last character: '^' start, '0' digit or prefix, '_' underscore, '!' other. "0x_1f"
  // passes; "1__2" and "12_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Selection ParseSelection(std::string_view answer) {
  const std::string_view whole = answer;
  std::string_view s = answer;
  if (s.empty()) return {};
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return {};
  int base = 10;
  // A prefix counts only with something after it: "0x" is taken as octal and fails on the x, while
  // a lone "0" leaves no digits and gives a valid 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }

  constexpr uint64_t kCutoff = uint64_t{1} << (kBits - 1);  // 512
  constexpr uint64_t kMaxMagnitude = (uint64_t{1} << kBits) - 1;
  const Selection out_of_range{
      neg ? -static_cast<int64_t>(kCutoff) : static_cast<int64_t>(kCutoff - 1), false};
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return {};
    }
    if (d >= base) return {};
    // The first digit that overflows ends the scan as a range error.
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // "1024" stops here with 511, whatever follows. 600 stays below this limit, so "600z" fails on
    // the z as no number.
    if (n > kMaxMagnitude) return out_of_range;
  }
  if (underscores && !UnderscoresOk(whole)) return {};
  // The negative side reaches one further: -512 is valid, while 512 gives 511 with ok false.
  if (!neg && n >= kCutoff) return out_of_range;
  if (neg && n > kCutoff) return out_of_range;
  return {neg ? -static_cast<int64_t>(n) : static_cast<int64_t>(n), true};
}

// An empty list also gives 0, which is then no valid index, so the caller must rule that case out.
size_t AutoSelect(const std::vector<int64_t>& timestamps) {
  size_t chosen = 0;
  int64_t newest = 0;
  for (size_t i = 0; i < timestamps.size(); ++i) {
    if (timestamps[i] > newest) {
      newest = timestamps[i];
      chosen = i;
    }
  }
  return chosen;
}

Confirmation ParseConfirmation(std::string_view answer) {
  // Exact match without trimming: "yes" is unknown.
  if (answer == "y" || answer == "Y") return Confirmation::kYes;
  if (answer.empty() || answer == "n" || answer == "N") return Confirmation::kNo;
  return Confirmation::kUnknown;
}

std::string TimeToString(int64_t unix_seconds) {
  if (unix_seconds == 0) return "";
  auto t = static_cast<time_t>(unix_seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return "";
  char buf[128];
  // strftime returns 0 when the text does not fit, which makes the result empty.
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z %Z", &local);
  return std::string(buf, n);
}

}  // namespace subcmd::restore
