/*
 * Builds a double-quoted copy of a string byte by byte, escaping quotes, backslashes and control
 * bytes.
 */
#include "cli/quote.h"

#include <cstdio>

namespace cli {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and pass the c < 0x20 test.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);  // UTF-8 passes through
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace cli
