// Texts of operating-system failures: "open /etc/x: no such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// strerror's text with its first letter in lower case.
std::string ErrnoText(int err);

// "<op> <path>: <errno text>", uncoded.
Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace base
