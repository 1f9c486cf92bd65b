/*
 * Converts absolute paths to systemd unit-name stems and back, keeping no state between calls.
 * Escaping splits the path at slashes, drops empty and "." parts, and joins the rest with "-".
 * Bytes outside the plain set become \xNN, so a "-" inside a part is never mistaken for a
 * separator. Unescaping needs no split and scans the name once from left to right.
 */
#include "subcmd/update/unit_escape.h"

#include <cctype>
#include <vector>

namespace common {
namespace {

// The range test keeps bytes from 0x80 up escaped whatever the locale says. "-" and the backslash
// are left out because both have a meaning in the escaped form.
bool IsPlain(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) || c == ':' || c == '_' || c == '.');
}

void AppendEscaped(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto u = static_cast<unsigned char>(c);
  out += "\\x";
  out += kHex[u >> 4];
  out += kHex[u & 0xf];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> EscapeUnitPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = slash + 1;
  }
  if (parts.empty()) return std::string("-");

  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '-';
    for (size_t j = 0; j < parts[i].size(); ++j) {
      char c = parts[i][j];
      // A leading dot would make a hidden unit file name.
      bool leading_dot = i == 0 && j == 0 && c == '.';
      if (IsPlain(c) && !leading_dot) {
        out += c;
      } else {
        AppendEscaped(out, c);
      }
    }
  }
  return out;
}

std::string UnescapeUnitPath(std::string_view name) {
  if (name == "-") return "/";
  std::string out = "/";
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '-') {
      out += '/';
    } else if (c == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
               HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
      // For \x2d this is 2 * 16 + 13 = 45, a literal "-" that is appended directly and so does not
      // become a slash.
      out += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
      i += 3;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace common
