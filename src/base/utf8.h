// UTF-8 decoding, shared by quoting, JSON escaping, text widths and padding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

struct Utf8Char {
  size_t length = 0;  // 0: not a valid sequence
  char32_t code_point = 0;
};

// The sequence starting at text[i]: overlong forms, surrogates and values past
// U+10FFFF are invalid. ASCII bytes decode as themselves.
Utf8Char DecodeUtf8(std::string_view text, size_t i);

// The number of code points (continuation bytes do not count).
size_t CodePointCount(std::string_view text);

// Left-justified in width code points: "°C" counts as two, not three.
std::string PadRight(std::string_view text, size_t width);

}  // namespace base
