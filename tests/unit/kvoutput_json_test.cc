/*
 * Pins the exact text EncodeJson writes, and the values JsonList, JsonMap and SetOmitEmpty build
 * for it. The encoder is checked by tables of a value and its expected text, so a change of
 * indent, escape or number form shows as a text difference. The list and map helpers are judged by
 * their encoded text too, while for SetOmitEmpty only the presence of the key matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvoutput/json.h"

namespace kvoutput {
namespace {

TEST(EncodeJsonTest, Layout) {
  Json nested = Json::object();
  // The keys go in as b, a, c, d, so a container that sorted them would fail here. Empty
  // containers stay on one line even when nested.
  nested["b"] = Json::array({1, 2});
  nested["a"] = Json::object();
  nested["c"] = Json::array();
  nested["d"] = Json::object({{"x", nullptr}});
  const struct {
    Json value;
    const char* want;
  } cases[] = {
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json(nullptr), "null"},
      {Json(true), "true"},
      // Insertion order is kept; four blanks per level.
      {nested,
       "{\n"
       "    \"b\": [\n"
       "        1,\n"
       "        2\n"
       "    ],\n"
       "    \"a\": {},\n"
       "    \"c\": [],\n"
       "    \"d\": {\n"
       "        \"x\": null\n"
       "    }\n"
       "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeJson(c.value), c.want) << c.want;
}

// Each byte that is not valid UTF-8 becomes one U+FFFD (EF BF BD), so the surrogate ED A0 80 gives
// three.
TEST(EncodeJsonTest, StringEscapes) {
  const struct {
    // A std::string rather than a C string, because one case holds a zero byte and needs its
    // length of 3 given.
    std::string text;
    const char* want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"日本", "\"日本\""},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},                                                       // invalid byte
      {"\xE6\x97", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // truncated: one per byte
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeJson(Json(c.text)), c.want) << c.want;
  EXPECT_EQ(EncodeJson(Json::object({{"<k>", 1}})), "{\n    \"\\u003ck\\u003e\": 1\n}");
}

// Plain digits are used from 0.000001 up to below 1e21; outside that range the exponent form
// starts, as 1e-7 and 1e+21 show. The 64-bit limits would lose digits if they passed through a
// double.
TEST(EncodeJsonTest, Numbers) {
  const struct {
    Json value;
    const char* want;
  } cases[] = {
      {Json(int64_t{-5}), "-5"},
      {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Json(1.0), "1"},
      {Json(1.5), "1.5"},
      {Json(-0.25), "-0.25"},
      {Json(0.0), "0"},
      {Json(123456789.0), "123456789"},
      {Json(0.000001), "0.000001"},
      {Json(1e-7), "1e-7"},
      {Json(1.5e-10), "1.5e-10"},
      {Json(1e20), "100000000000000000000"},
      {Json(1e21), "1e+21"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeJson(c.value), c.want) << c.want;
}

TEST(EncodeJsonTest, NonFiniteNumberGivesEmptyText) {
  // One NaN or infinity empties the whole text, even from inside an array in an object; the finite
  // 1 beside it is not written either.
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Json record = Json::object();
    record["Result"] = Json::array({1, v});
    EXPECT_EQ(EncodeJson(record), "");
  }
}

struct Item {
  int id;
};
// JsonList and JsonMap find this overload through its argument's namespace, so it must stay in the
// same namespace as Item.
Json ToJson(const Item& item) { return Json::object({{"Id", item.id}}); }

TEST(JsonListTest, AbsentIsNullEmptyIsArray) {
  EXPECT_EQ(EncodeJson(JsonList(std::optional<std::vector<int>>())), "null");
  EXPECT_EQ(EncodeJson(JsonList(std::optional<std::vector<int>>(std::vector<int>{}))), "[]");
  EXPECT_EQ(EncodeJson(JsonList(std::vector<int>{})), "[]");
  EXPECT_EQ(EncodeJson(JsonList(std::vector<Item>{{4}})), "[\n    {\n        \"Id\": 4\n    }\n]");
}

TEST(JsonMapTest, KeysSortedByText) {
  // The map itself iterates 2 before 10, but as text "10" sorts before "2", so this pair tells the
  // two orders apart.
  const std::map<int32_t, std::string> by_number = {{2, "b"}, {10, "a"}};
  EXPECT_EQ(EncodeJson(JsonMap(by_number)), "{\n    \"10\": \"a\",\n    \"2\": \"b\"\n}");
  const std::unordered_map<std::string, int> unordered = {{"zeta", 1}, {"alpha", 2}, {"mid", 3}};
  EXPECT_EQ(EncodeJson(JsonMap(unordered)),
            "{\n    \"alpha\": 2,\n    \"mid\": 3,\n    \"zeta\": 1\n}");
  EXPECT_EQ(EncodeJson(JsonMap(std::map<std::string, Item>{{"x", {1}}})),
            "{\n    \"x\": {\n        \"Id\": 1\n    }\n}");
  EXPECT_EQ(EncodeJson(JsonMap(std::map<std::string, int>{})), "{}");
  EXPECT_EQ(EncodeJson(JsonMap(std::optional<std::map<std::string, int>>())), "null");
}

TEST(SetOmitEmptyTest, LeavesOutZeroEmptyAndAbsent) {
  const struct {
    Json value;
    bool kept;
  } cases[] = {
      {Json(nullptr), false},   {Json(false), false},
      {Json(0), false},         {Json(uint64_t{0}), false},
      {Json(0.0), false},       {Json(""), false},
      {Json::array(), false},   {Json::object(), false},
      {Json(true), true},       {Json(-1), true},
      {Json(0.5), true},        {Json("x"), true},
      {Json::array({0}), true}, {Json::object({{"a", 0}}), true},
  };
  for (const auto& c : cases) {
    Json object = Json::object();
    // Emptiness is judged on the value itself: [0] is kept because it has an element, though a
    // bare 0 is left out.
    SetOmitEmpty(object, "k", c.value);
    EXPECT_EQ(object.contains("k"), c.kept) << c.value.dump();
  }
}

}  // namespace
}  // namespace kvoutput
