// Byte counts as size texts and size texts as byte counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace common {

// "9 B", "1.0 kB", "1000 kB", "10 GB" (powers of 1000).
std::string DecimalSizeStr(uint64_t bytes);

// The same with powers of 1024: "1.5 GiB".
std::string BinarySizeStr(uint64_t bytes);

// "10G", "10 gib", "1,000GB", "1.5TiB", "512" (bytes); the result is cut down
// to whole bytes.
base::Result<uint64_t> ParseSizeStr(std::string_view text);

}  // namespace common
