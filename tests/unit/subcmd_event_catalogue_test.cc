/*
 * Checks the two steps that turn an event catalogue into readable messages: ParseEventL10nMap
 * reads the JSON into a map keyed by event code, and ParseAndReplace fills the ${name}
 * placeholders of a message from a key map. The tests cover what is accepted and what is left as
 * written, and which malformed catalogues are refused with what message.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "subcmd/list/event_catalogue.h"

namespace kvutils {
namespace {

TEST(ParseAndReplaceTest, Cases) {
  // The odd names are deliberate: one contains "${" and one is empty, to show that a name is
  // whatever stands between "${" and the next closing brace.
  const std::map<std::string, std::string> keys = {
      {"pd_id", "3"}, {"guid", "nqn.x"}, {"a${b", "odd"},
      {"", "empty"},  {"v", "${pd_id}"},  // a value holding a placeholder is copied as it is
  };
  struct Case {
    std::string text, want;
  } cases[] = {
      {"PD${pd_id} (${guid})", "PD3 (nqn.x)"},
      {"PD${pd_id} of DG${dg_id}", "PD3 of DG${dg_id}"},  // unknown name left as written
      {"${v} and ${pd_id}", "${pd_id} and 3"},            // filled values never rescanned
      {"${a${b}", "odd"},                                 // name runs to the first closing brace
      {"${a${b}}", "odd}"},
      {"${}", "empty"},
      {"${pd_id", "${pd_id"},                   // no closing brace
      {"${pd\n_id} ${pd_id}", "${pd\n_id} 3"},  // never across a line break
      {"$pd_id {guid} $${pd_id}", "$pd_id {guid} $3"},
      {"", ""},
      {"no placeholders", "no placeholders"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAndReplace(c.text, keys), c.want) << c.text;
}

// The result is keyed by the code in decimal, not by the JSON name. Unknown members such as
// "extra" are ignored, and an entry without a code lands under "0" with no messages.
TEST(ParseEventL10nMapTest, RekeysByCode) {
  auto map = ParseEventL10nMap(R"({
    "PD_FAILED": {"code": 1005, "severity": "ERROR", "extra": [1],
                  "messages": {"1": "PD${pd_id} failed", "2": "PD${pd_id} marked bad"}},
    "NEGATIVE": {"code": -7, "messages": {}},
    "EMPTY": {}
  })");
  ASSERT_TRUE(map.Ok()) << map.Err().Message();
  ASSERT_EQ(map->size(), 3u);
  const KavroEvent& failed = map->at("1005");
  EXPECT_EQ(failed.Code, 1005);
  EXPECT_EQ(failed.Severity, "ERROR");
  EXPECT_EQ(failed.Messages.at("2"), "PD${pd_id} marked bad");
  EXPECT_EQ(map->at("-7").Code, -7);
  EXPECT_TRUE(map->at("0").Messages.empty());
}

TEST(ParseEventL10nMapTest, DuplicateCodesKeepOne) {
  auto map = ParseEventL10nMap(R"({"A": {"code": 5, "messages": {"1": "first"}},
                                   "B": {"code": 5, "messages": {"1": "second"}}})");
  ASSERT_TRUE(map.Ok());
  ASSERT_EQ(map->size(), 1u);
  // The entry of B replaces that of A as a whole.
  EXPECT_EQ(map->at("5").Messages.at("1"), "second");
}

// One bad entry refuses the whole catalogue. A code must be an integer within the signed 64-bit
// range, so 18446744073709551615, which is 2^64 - 1, fails just as 1.5 and a quoted number do.
TEST(ParseEventL10nMapTest, Refusals) {
  struct Case {
    std::string text, error_part;
  } cases[] = {
      {"", "parse error"},
      {R"({"A": {"code": 1,})", "parse error"},
      {"[1, 2]", "not a JSON object"},
      {R"({"A": 3})", "\"A\": not an object"},
      {R"({"A": {"code": "1001"}})", "\"code\" is not a 64-bit integer"},
      {R"({"A": {"code": 1.5}})", "\"code\" is not a 64-bit integer"},
      {R"({"A": {"code": 18446744073709551615}})", "\"code\" is not a 64-bit integer"},
      {R"({"A": {"severity": 1}})", "\"severity\" is not a string"},
      {R"({"A": {"messages": ["x"]}})", "\"messages\" is not an object"},
      {R"({"A": {"messages": {"1": 2}}})", "message \"1\" is not a string"},
  };
  for (const auto& c : cases) {
    auto map = ParseEventL10nMap(c.text);
    ASSERT_FALSE(map.Ok()) << c.text;
    // Only a part of the message is compared, which leaves the rest of the wording free.
    EXPECT_NE(map.Err().Message().find(c.error_part), std::string::npos)
        << c.text << " -> " << map.Err().Message();
    EXPECT_FALSE(map.Err().HasCode());
  }
}

}  // namespace
}  // namespace kvutils
