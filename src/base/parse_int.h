// Decimal integers from the command line, read like every other number the
// tool reads: the first fault scanning left to right decides, and the errors
// read parsing "<text>": invalid syntax / parsing "<text>": value out of range.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace base {

// Digits only (no sign) of a value that fits `bits` bits (1 to 64).
Result<uint64_t> ParseUint(std::string_view text, int bits = 64);

// An optional sign and digits of a value that fits a signed `bits`-bit
// integer (1 to 64). The magnitude is read as a `bits`-bit unsigned number
// first, so a digit that overflows it wins over a later non-digit.
Result<int64_t> ParseInt(std::string_view text, int bits = 64);

Error NumberSyntaxError(std::string_view text);
Error NumberRangeError(std::string_view text);

}  // namespace base
