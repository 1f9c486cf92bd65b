#include "base/parse_int.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "base/quote.h"

namespace base {
namespace {

uint64_t MaxOfBits(int bits) {
  return bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
}

// `digits` as a number of at most `max`; `whole` names the input in errors.
Result<uint64_t> ScanMagnitude(std::string_view digits, uint64_t max, std::string_view whole) {
  const char* end = digits.data() + digits.size();
  uint64_t value = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), end, value);
  if (stop == digits.data()) return NumberSyntaxError(whole);
  // An overflow inside the leading digit run comes before any later fault.
  if (ec == std::errc::result_out_of_range || value > max) return NumberRangeError(whole);
  if (stop != end) return NumberSyntaxError(whole);
  return value;
}

}  // namespace

Error NumberSyntaxError(std::string_view text) {
  return Error::Plain("parsing " + Quote(text) + ": invalid syntax");
}

Error NumberRangeError(std::string_view text) {
  return Error::Plain("parsing " + Quote(text) + ": value out of range");
}

Result<uint64_t> ParseUint(std::string_view text, int bits) {
  return ScanMagnitude(text, MaxOfBits(bits), text);
}

Result<int64_t> ParseInt(std::string_view text, int bits) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  auto magnitude = ScanMagnitude(digits, MaxOfBits(bits), text);
  if (!magnitude.Ok()) return magnitude.Err();
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (negative ? *magnitude > cutoff : *magnitude >= cutoff) return NumberRangeError(text);
  // Two's complement negation (the cutoff itself gives the type's minimum).
  return negative ? static_cast<int64_t>(~*magnitude + 1) : static_cast<int64_t>(*magnitude);
}

}  // namespace base
