#include "base/quote.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace kv {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Utf8Char u = DecodeUtf8(text, i);
      if (u.length == 0) {
        out += fmt::format("\\x{:02x}", c);
        ++i;
      } else if (u.code_point <= 0x9F) {  // C1 control characters
        out += fmt::format("\\u{:04x}", static_cast<uint32_t>(u.code_point));
        i += u.length;
      } else {
        out.append(text.substr(i, u.length));
        i += u.length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kv
