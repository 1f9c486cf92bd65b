#include "base/quote.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace base {
namespace {

// Embeddings and overrides (U+202A to U+202E) and isolates (U+2066 to
// U+2069) reorder the text that follows them on the line.
bool IsBidiControl(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

const char* NamedEscape(unsigned char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default:
      return nullptr;
  }
}

struct EscapeRules {
  bool quotes = false;  // escape '"' and '\\' (inside a quoted text)
  bool keep_line_feeds = false;
};

// Whether text can be shown as it is under the rules: the common case of
// printable ASCII takes no copy.
bool NeedsNoEscape(std::string_view text, EscapeRules rules) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == 0x7F) return false;
    if (c < 0x20 && !(c == '\n' && rules.keep_line_feeds)) return false;
    if (rules.quotes && (c == '"' || c == '\\')) return false;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view text, EscapeRules rules) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Utf8Char u = DecodeUtf8(text, i);
      if (u.length == 0) {
        out += fmt::format("\\x{:02x}", c);
        ++i;
      } else if (u.code_point <= 0x9F || IsBidiControl(u.code_point)) {
        out += fmt::format("\\u{:04x}", static_cast<uint32_t>(u.code_point));
        i += u.length;
      } else {
        out.append(text.substr(i, u.length));
        i += u.length;
      }
      continue;
    }
    ++i;
    if (rules.quotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' && rules.keep_line_feeds) {
      out += '\n';
    } else if (const char* named = NamedEscape(c)) {
      out += named;
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  AppendEscaped(out, text, {.quotes = true});
  out += '"';
  return out;
}

std::string EscapeControls(std::string_view text, bool keep_line_feeds) {
  const EscapeRules rules{.keep_line_feeds = keep_line_feeds};
  if (NeedsNoEscape(text, rules)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  AppendEscaped(out, text, rules);
  return out;
}

}  // namespace base
