// Integers from JSON files: nlohmann converts 1e54 or -1e30 to an integer
// type without complaint (undefined behaviour), so every integer field is
// checked for being integral and in range before it is taken.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Stores v in *out, or answers why it cannot be: not an integer, or outside
// T's range ("must be an integer from 0 to 255, not 1e+54").
template <class T>
std::optional<std::string> IntegerValue(const nlohmann::json& v, T* out) {
  using L = std::numeric_limits<T>;
  auto refuse = [&] {
    return fmt::format("must be an integer from {} to {}, not {}", L::min(), L::max(), v.dump());
  };
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(L::max())) return refuse();
    *out = static_cast<T>(u);
  } else if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if ((L::is_signed && i < static_cast<int64_t>(L::min())) || (!L::is_signed && i < 0) ||
        (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(L::max()))) {
      return refuse();
    }
    *out = static_cast<T>(i);
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // Bounds as powers of two, exact in a double: [min, 2^digits).
    double lo = L::is_signed ? -std::ldexp(1.0, L::digits) : 0.0;
    if (!std::isfinite(d) || d != std::trunc(d) || d < lo || d >= std::ldexp(1.0, L::digits)) {
      return refuse();
    }
    *out = static_cast<T>(d);
  } else {
    return refuse();
  }
  return std::nullopt;
}

// The line (from 1) of every number in a JSON text, by JSON pointer
// ("/drives/2/capacity"), so errors found after parsing can name it.
// Kept because nlohmann 3.11 (Debian 12) keeps no positions for a value that
// is refused after parsing, and the inventory errors name the line. It runs
// only on that refusal path: bench/sim_event_reply.cc measured 8 ms for a
// 37 KB inventory of 128 drives (512 numbers); a file that loads never pays.
std::map<std::string, int> NumberLines(std::string_view text);

}  // namespace sim
