// Whole-argument decimal integers of a given width, for ID arguments that are
// not ID lists (a DG ID). The error texts are those of the other ID parsers:
// parsing "<text>": invalid syntax / value out of range.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace subcmd {

// A decimal number with an optional leading sign that fits a signed integer
// of `bits` bits (1 to 64). Scanning left to right, the first fault decides.
kv::Result<int64_t> ParseSignedArg(std::string_view text, int bits);

}  // namespace subcmd
