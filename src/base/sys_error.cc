#include "base/sys_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace base {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  return Error::Plain(std::string(op) + " " + std::string(path) + ": " + ErrnoText(err));
}

}  // namespace base
