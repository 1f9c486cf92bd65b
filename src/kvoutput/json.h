// JSON text for the records commands print: four-blank indentation, HTML-safe
// string escapes, and helpers for the "absent / empty / omitted" rules.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvoutput {

using Json = nlohmann::ordered_json;

// Indented text of value (no trailing newline). Inside strings "<", ">", "&",
// U+2028 and U+2029 are escaped as \uXXXX, control characters other than
// \n, \r and \t as \u00XX, and each byte of invalid UTF-8 becomes U+FFFD.
// Returns "" for a value JSON cannot represent (a NaN or infinite number).
std::string EncodeJson(const Json& value);

// Converts one element: an ADL-found ToJson(const T&) when there is one,
// otherwise nlohmann's own conversion.
template <class T>
Json ToJsonValue(const T& value) {
  if constexpr (requires { ToJson(value); }) {
    return ToJson(value);
  } else {
    return Json(value);
  }
}

// A list: null when absent, [] when empty.
template <class T>
Json JsonList(const std::optional<std::vector<T>>& list) {
  if (!list) return nullptr;
  Json out = Json::array();
  for (const auto& item : *list) out.push_back(ToJsonValue(item));
  return out;
}

// A list that is always present ([] when empty).
template <class T>
Json JsonList(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(ToJsonValue(item));
  return out;
}

// The text form of a map key: text as it is, numbers in decimal.
template <class K>
std::string JsonKeyText(const K& key) {
  if constexpr (std::is_arithmetic_v<K>) {
    return std::to_string(key);
  } else {
    return std::string(key);
  }
}

// An object from any map-like range of pairs, keys sorted by their text
// (ordered_json keeps insertion order, so the sorting happens here).
template <class M>
Json JsonMap(const M& map) {
  std::map<std::string, Json> sorted;
  for (const auto& [key, value] : map) sorted[JsonKeyText(key)] = ToJsonValue(value);
  Json out = Json::object();
  for (auto& [key, value] : sorted) out[key] = std::move(value);
  return out;
}

// A map that may be absent: null when absent, {} when empty.
template <class M>
Json JsonMap(const std::optional<M>& map) {
  if (!map) return nullptr;
  return JsonMap(*map);
}

// True for the values an "omit when empty" field leaves out: null, false,
// 0, "", [] and {}.
bool IsEmptyJson(const Json& value);

// Sets object[key] unless value is empty (see IsEmptyJson).
void SetOmitEmpty(Json& object, const std::string& key, Json value);

}  // namespace kvoutput
