#include "subcmd/update/fstab.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace common {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Decimal integer with an optional sign, as the dump and pass fields are read.
bool IsDecimalInt(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

std::string DecodeFstabField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out += static_cast<char>(v & 0xff);
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

base::Result<std::vector<FstabEntry>> ParseFstab(std::string_view text) {
  std::vector<FstabEntry> entries;
  int line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;

    auto fields = SplitFields(line);
    if (fields.empty() || fields[0].front() == '#') continue;
    auto syntax = [&](const std::string& reason) {
      return base::Error::Plain("Syntax error at line " + std::to_string(line_no) + ": " + reason);
    };
    if (fields.size() < 4) {
      return syntax("too few fields (" + std::to_string(fields.size()) +
                    "), at least 4 are expected");
    }
    if (fields.size() > 4 && !IsDecimalInt(fields[4])) {
      return syntax(std::string(fields[4]) + " is not a number");
    }
    if (fields.size() > 5 && !IsDecimalInt(fields[5])) {
      return syntax(std::string(fields[5]) + " it not a number");
    }
    entries.push_back({DecodeFstabField(fields[0]), DecodeFstabField(fields[1]),
                       DecodeFstabField(fields[2]), DecodeFstabField(fields[3])});
  }
  return entries;
}

base::Result<std::vector<FstabEntry>> ReadFstab(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Error::Plain("open " + path + ": " + LowerFirst(std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::Error::Plain("read " + path + ": " + LowerFirst(std::strerror(errno)));
  return ParseFstab(text.str());
}

}  // namespace common
