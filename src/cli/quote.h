// Double-quoted text with escapes, as error messages show user input.
#pragma once

#include <string>

namespace cli {

// "abc" -> "\"abc\"", with quotes, backslashes and non-printable bytes escaped.
std::string Quote(const std::string& text);

}  // namespace cli
