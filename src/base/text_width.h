// Terminal column width of UTF-8 text, so that table columns line up when
// cells hold East Asian or combining characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// Columns one code point takes: 2 for East Asian wide and fullwidth
// characters (and the common emoji blocks), 0 for combining marks, zero-width
// format characters and control characters, 1 otherwise.
int CodePointWidth(char32_t cp);

// Sum of the widths of the code points of text; an invalid byte counts as one
// column (terminals show it as a replacement character).
size_t DisplayWidth(std::string_view text);

}  // namespace base
