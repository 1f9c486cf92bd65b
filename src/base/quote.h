// Texts in double quotes with escapes, as error messages show the user's
// input: "\n", "\t", \xNN for invalid UTF-8 and other control bytes.
#pragma once

#include <string>
#include <string_view>

namespace kv {

std::string Quote(std::string_view text);

}  // namespace kv
