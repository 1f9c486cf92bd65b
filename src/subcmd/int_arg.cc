#include "subcmd/int_arg.h"

#include <limits>
#include <string>

#include "common/args.h"

namespace subcmd {

kv::Result<int64_t> ParseSignedArg(std::string_view text, int bits) {
  const std::string quoted = common::QuoteText(text);
  auto syntax = [&] { return kv::Error::Plain("parsing " + quoted + ": invalid syntax"); };
  auto range = [&] { return kv::Error::Plain("parsing " + quoted + ": value out of range"); };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return syntax();
  // The magnitude is read as an unsigned number of the same width first: a
  // digit that overflows it ends the scan at once, a later non-digit does not
  // matter then. The signed bounds are checked on the whole magnitude.
  const uint64_t max_magnitude =
      bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  uint64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return syntax();
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (max_magnitude - digit) / 10) return range();
    magnitude = magnitude * 10 + digit;
  }
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (negative ? magnitude > cutoff : magnitude >= cutoff) return range();
  return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

}  // namespace subcmd
