/*
 * Turns a JSON value into indented text by recursion, with all helpers appending to one shared
 * string. EncodeJson starts Append at depth 0; Append calls itself for members and elements, and
 * passes keys and strings to AppendString and floating-point numbers to AppendDouble. A number
 * that cannot be written makes every level return false, and EncodeJson then drops the partial
 * text. IsEmptyJson and SetOmitEmpty stand apart from the encoder and serve code that builds
 * records.
 */
#include "kvoutput/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"

namespace kvoutput {
namespace {

constexpr const char* kIndent = "    ";
constexpr const char* kHex = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const base::Utf8Char u = base::DecodeUtf8(s, i);
    const size_t len = u.length;
    const char32_t cp = u.code_point;
    // Length 0 marks a byte that does not decode. Stepping over just that byte keeps the loop
    // moving and lets decoding resume at the next one.
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD per invalid byte
      ++i;
      continue;
    }
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
      AppendUnicodeEscape(out, cp);
    } else {
      // Other characters keep their original bytes, so multi-byte text is copied and not
      // re-encoded.
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

// Shortest text that reads back as the same double: plain digits between
// 1e-6 and 1e21, exponent form outside (e.g. 1e-7, 1e+21), integers without
// a fraction ("1", not "1.0").
bool AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const double abs = std::fabs(v);
  // Zero is excluded because it is below 1e-6 and would otherwise print as "0e+00".
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  const auto res =
      std::to_chars(buf, buf + sizeof buf, v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  // "1e-07" -> "1e-7": a single-digit negative exponent takes no leading zero.
  const size_t n = text.size();
  // to_chars writes at least two exponent digits. In "1e-07" the '0' at n - 2 is erased; "1e-10"
  // has a '1' there and stays. Positive exponents start at 21 and need no such step.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out += text;
  return true;
}

// depth is the level of value itself: its members are indented depth + 1 times, its closing
// bracket depth times. The caller has already written whatever precedes the value on its line.
bool Append(std::string& out, const Json& value, int depth) {
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return true;
      }
      out += "{\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        for (int d = 0; d <= depth; ++d) out += kIndent;
        AppendString(out, it.key());
        out += ": ";
        if (!Append(out, it.value(), depth + 1)) return false;
      }
      out += '\n';
      for (int d = 0; d < depth; ++d) out += kIndent;
      out += '}';
      return true;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return true;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ",\n";
        first = false;
        for (int d = 0; d <= depth; ++d) out += kIndent;
        if (!Append(out, item, depth + 1)) return false;
      }
      out += '\n';
      for (int d = 0; d < depth; ++d) out += kIndent;
      out += ']';
      return true;
    }
    case Json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return true;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return true;
    case Json::value_t::number_float:
      return AppendDouble(out, value.get<double>());
    // Binary and discarded values become null and do not fail the encoding, unlike a NaN.
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += "null";
      return true;
  }
  return true;
}

}  // namespace

std::string EncodeJson(const Json& value) {
  std::string out;
  if (!Append(out, value, 0)) return "";
  return out;
}

bool IsEmptyJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return !value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<int64_t>() == 0;
    case Json::value_t::number_unsigned:
      return value.get<uint64_t>() == 0;
    case Json::value_t::number_float:
      return value.get<double>() == 0;
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return value.empty();
    // Only binary and discarded values get here, and they count as present.
    default:
      return false;
  }
}

// An empty value leaves object untouched: a key set earlier keeps its old value and is not
// removed.
void SetOmitEmpty(Json& object, const std::string& key, Json value) {
  if (!IsEmptyJson(value)) object[key] = std::move(value);
}

}  // namespace kvoutput
