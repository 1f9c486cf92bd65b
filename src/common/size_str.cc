#include "common/size_str.h"

#include <array>
#include <string_view>

#include "base/quote.h"
#include "common/args.h"

namespace common {
namespace {

// Exact arithmetic: byte counts up to 2^64 - 1 times ten still fit.
__extension__ using Uint128 = unsigned __int128;

constexpr Uint128 kTwoTo64 = Uint128{1} << 64;

std::string HumanSize(uint64_t n, uint64_t base, const std::array<const char*, 7>& units) {
  if (n < 10) return std::to_string(n) + " B";
  // The largest power of the base not above n.
  Uint128 power = 1;
  size_t e = 0;
  while (power * base <= n) {
    power *= base;
    ++e;
  }
  // Tenths of n / power, rounded half up: floor(10 * n / power + 0.5).
  const auto tenths = static_cast<uint64_t>((Uint128{n} * 20 + power) / (power * 2));
  uint64_t whole = tenths / 10;
  const uint64_t tenth = tenths % 10;
  if (tenths < 100) {
    return std::to_string(whole) + "." + std::to_string(tenth) + " " + units[e];
  }
  // Printed without decimals, rounding a half to the even neighbour like
  // fixed-point formatting of the value does.
  if (tenth > 5 || (tenth == 5 && whole % 2 == 1)) ++whole;
  return std::to_string(whole) + " " + units[e];
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimLower(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The multiplier of a (trimmed, lowered) unit, or 0 when it is unknown.
uint64_t UnitMultiplier(std::string_view unit) {
  struct Unit {
    std::string_view short_name;
    std::string_view long_name;
    uint64_t decimal;
    uint64_t binary;
  };
  static constexpr std::array<Unit, 6> kUnits = {{
      {"k", "kb", 1000ULL, 1ULL << 10},
      {"m", "mb", 1000000ULL, 1ULL << 20},
      {"g", "gb", 1000000000ULL, 1ULL << 30},
      {"t", "tb", 1000000000000ULL, 1ULL << 40},
      {"p", "pb", 1000000000000000ULL, 1ULL << 50},
      {"e", "eb", 1000000000000000000ULL, 1ULL << 60},
  }};
  if (unit.empty() || unit == "b") return 1;
  for (const Unit& u : kUnits) {
    if (unit == u.short_name || unit == u.long_name) return u.decimal;
    // "ki"/"kib" etc.: the short name followed by "i" or "ib".
    if (unit.size() >= 2 && unit.substr(0, 1) == u.short_name && unit[1] == 'i' &&
        (unit.size() == 2 || unit.substr(2) == "b")) {
      return u.binary;
    }
  }
  return 0;
}

}  // namespace

std::string DecimalSizeStr(uint64_t bytes) {
  return HumanSize(bytes, 1000, {"B", "kB", "MB", "GB", "TB", "PB", "EB"});
}

std::string BinarySizeStr(uint64_t bytes) {
  return HumanSize(bytes, 1024, {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"});
}

base::Result<uint64_t> ParseSizeStr(std::string_view text) {
  size_t end = 0;
  while (end < text.size() &&
         ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' || text[end] == ',')) {
    ++end;
  }
  std::string number;
  for (char c : text.substr(0, end)) {
    if (c != ',') number += c;
  }
  const size_t dot = number.find('.');
  const std::string_view int_digits = std::string_view(number).substr(0, dot);
  const std::string_view frac_digits =
      dot == std::string::npos ? std::string_view() : std::string_view(number).substr(dot + 1);
  // A readable number has at least one digit and at most one point.
  if ((int_digits.empty() && frac_digits.empty()) ||
      frac_digits.find('.') != std::string_view::npos) {
    return base::Error::Plain("parsing " + base::Quote(number) + ": invalid syntax");
  }

  const std::string unit = TrimLower(text.substr(end));
  const uint64_t multiplier = UnitMultiplier(unit);
  if (multiplier == 0) return base::Error::Plain("unhandled size name: " + unit);

  const base::Error too_large = base::Error::Plain("too large: " + std::string(text));
  Uint128 whole = 0;
  for (char c : int_digits) {
    whole = whole * 10 + static_cast<unsigned>(c - '0');
    if (whole >= kTwoTo64) return too_large;
  }
  Uint128 total = whole * multiplier;  // below 2^64 * 2^60: no overflow
  if (total >= kTwoTo64) return too_large;
  // floor(0.d1d2...dk * multiplier), exactly: from the last digit inwards,
  // w = floor((d * multiplier + w) / 10) keeps the floor of every partial sum.
  Uint128 fraction = 0;
  // Reverse iterators, not std::views::reverse: clang 14 cannot compile that
  // view with this libstdc++, and the fuzz targets build with clang.
  // NOLINTNEXTLINE(modernize-loop-convert)
  for (auto it = frac_digits.rbegin(); it != frac_digits.rend(); ++it) {
    fraction = (static_cast<unsigned>(*it - '0') * Uint128{multiplier} + fraction) / 10;
  }
  total += fraction;
  if (total >= kTwoTo64) return too_large;
  return static_cast<uint64_t>(total);
}

}  // namespace common
