/*
 * Checks the path from a protobuf LED configuration to its YAML document: ConvertLedConf turns the
 * message into plain records, and EncodeLedYaml prints them. The printed text is compared as a
 * whole, then read back by Decode and compared with the records it came from. Further tests cover
 * strings that YAML would take for another type, and the rule that decides which of them get
 * quotes.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "subcmd/describe/led_config.h"
#include "subcmd/describe/led_convert.h"

namespace subcmd::describe {
namespace {

// Builds a message from protobuf text format; empty text gives a message with default values. A
// parse error is recorded but does not end the test, so the caller still gets a message.
kvapi::LedConfig FromText(const std::string& text) {
  kvapi::LedConfig conf;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &conf)) << text;
  return conf;
}

// Reads a printed document back into the records, failing on any missing key.
common::LedConfig Decode(const std::string& yaml) {
  const YAML::Node doc = YAML::Load(yaml);
  // yaml-cpp loads a plain ~, null or empty value as a null node, not a scalar. The IsScalar check
  // therefore catches such a string when it was printed without quotes.
  auto text = [](const YAML::Node& node) {
    EXPECT_TRUE(node.IsScalar());
    return node.as<std::string>();
  };
  common::LedConfig c;
  c.AutoImport = doc["auto_import"].as<bool>();
  c.Vendor = text(doc["vendor"]);
  c.Product = text(doc["product"]);
  c.EnabledCmd = text(doc["enabled_cmd"]);
  c.InitAllLed = doc["init_all_led"].as<bool>();
  c.SlotIdOffset = doc["slot_id_offset"].as<uint32_t>();
  c.UseConfAddr = doc["use_conf_addr"].as<bool>();
  c.UseConfPattern = doc["use_conf_pattern"].as<bool>();
  // An empty list has to be printed as [], since a bare key would load as null and the loop below
  // would pass over it in silence.
  EXPECT_TRUE(doc["led_bdf"].IsSequence());
  for (const auto& bdf : doc["led_bdf"]) c.LedBdf.push_back(text(bdf));
  // The pairs hold pointers into c, so writing through reg fills the record itself. The next two
  // loops work the same way.
  for (auto [reg, key] : {std::pair{&c.Reg.Pwr, "pwr"}, std::pair{&c.Reg.Attn, "attn"}}) {
    reg->Addr = text(doc["led_reg"][key]["addr"]);
    reg->Mask = text(doc["led_reg"][key]["mask"]);
  }
  for (auto [st, key] : {std::pair{&c.State.Pwr, "pwr"}, std::pair{&c.State.Attn, "attn"}}) {
    st->Off = text(doc["led_state"][key]["off"]);
    st->On = text(doc["led_state"][key]["on"]);
    st->Blink = text(doc["led_state"][key]["blink"]);
  }
  for (auto [p, key] :
       {std::pair{&c.Pattern.Normal, "normal"}, std::pair{&c.Pattern.Failure, "failure"},
        std::pair{&c.Pattern.Rebuild, "rebuild"}, std::pair{&c.Pattern.Locate, "locate"}}) {
    p->Pwr = text(doc["led_pattern"][key]["pwr"]);
    p->Attn = text(doc["led_pattern"][key]["attn"]);
  }
  EXPECT_TRUE(doc["special_pattern"].IsMap());
  for (const auto& entry : doc["special_pattern"]) {
    // operator[] creates the entry even when no steps follow, so a pattern printed as "failure:
    // []" is kept and compares equal.
    auto& steps = c.SpecialPattern[entry.first.as<std::string>()];
    for (const auto& step : entry.second) {
      steps.push_back({text(step["led_type"]), text(step["stat"]), step["ms"].as<uint32_t>()});
    }
  }
  return c;
}

TEST(LedYamlTest, Documents) {
  // In the full case the bus addresses pair up by position with led_domain, the domain standing
  // above the lower 24 bits: domain 1 with 0x1800 gives 0x01001800, and domain 256 gives
  // 0x100001800, which outgrows the eight-digit padding. State keys 0, 1 and 2 become off, on and
  // blink. With only key 1 present in attn_state, the other two print as 0x0, whereas an empty map
  // leaves all three strings empty.
  struct Case {
    std::string name, proto, want;
  } cases[] = {
      {"empty", "",
       "auto_import: false\n"
       "vendor: \"\"\n"
       "product: \"\"\n"
       "enabled_cmd: \"\"\n"
       "init_all_led: false\n"
       "slot_id_offset: 0\n"
       "use_conf_addr: false\n"
       "use_conf_pattern: false\n"
       "led_bdf: []\n"
       "led_reg:\n"
       "  pwr:\n    addr: \"\"\n    mask: \"\"\n"
       "  attn:\n    addr: \"\"\n    mask: \"\"\n"
       "led_state:\n"
       "  pwr:\n    \"off\": \"\"\n    \"on\": \"\"\n    blink: \"\"\n"
       "  attn:\n    \"off\": \"\"\n    \"on\": \"\"\n    blink: \"\"\n"
       "led_pattern:\n"
       "  normal:\n    pwr: \"\"\n    attn: \"\"\n"
       "  failure:\n    pwr: \"\"\n    attn: \"\"\n"
       "  rebuild:\n    pwr: \"\"\n    attn: \"\"\n"
       "  locate:\n    pwr: \"\"\n    attn: \"\"\n"
       "special_pattern: {}"},
      {"full",
       "auto_import: true vendor: \"Vantrel\" product: \"1234\" enabled_cmd: \"yes\" "
       "init_all_led: true slot_id_offset: 2 use_conf_addr: true use_conf_pattern: true "
       "led_bdf: [0x1800, 0x1800, 0x1800] led_domain: [0, 1, 256] "
       "pwr_state { key: 0 value: 0 } pwr_state { key: 1 value: 1 } "
       "pwr_state { key: 2 value: 2 } attn_state { key: 1 value: 0x40 } "
       "pwr_reg { addr: 5 mask: 6 } "
       "pattern { key: 0 value { pwr: LS_ON attn: LS_OFF } } "
       "pattern { key: 1 value { pwr: LS_ON attn: LS_ON } } "
       "pattern { key: 2 value { pwr: LS_ON attn: LS_BLINK } } "
       "pattern { key: 3 value { pwr: LS_BLINK attn: LS_BLINK } } "
       "special_pattern { key: 4 value { pattern_steps { type: LT_ATTN stat: LS_ON ms: 500 } "
       "pattern_steps { type: LT_UNKNOWN stat: LS_OFF ms: 250 } } } "
       "special_pattern { key: 1 value { } }",
       "auto_import: true\n"
       "vendor: Vantrel\n"
       "product: \"1234\"\n"
       "enabled_cmd: \"yes\"\n"
       "init_all_led: true\n"
       "slot_id_offset: 2\n"
       "use_conf_addr: true\n"
       "use_conf_pattern: true\n"
       "led_bdf:\n  - \"0x00001800\"\n  - \"0x01001800\"\n  - \"0x100001800\"\n"
       "led_reg:\n"
       "  pwr:\n    addr: \"\"\n    mask: \"\"\n"
       "  attn:\n    addr: \"\"\n    mask: \"\"\n"
       "led_state:\n"
       "  pwr:\n    \"off\": \"0x0\"\n    \"on\": \"0x1\"\n    blink: \"0x2\"\n"
       "  attn:\n    \"off\": \"0x0\"\n    \"on\": \"0x40\"\n    blink: \"0x0\"\n"
       "led_pattern:\n"
       "  normal:\n    pwr: \"on\"\n    attn: \"off\"\n"
       "  failure:\n    pwr: \"on\"\n    attn: \"on\"\n"
       "  rebuild:\n    pwr: \"on\"\n    attn: blink\n"
       "  locate:\n    pwr: blink\n    attn: blink\n"
       "special_pattern:\n"
       "  failure: []\n"
       "  hotspare:\n"
       "    - led_type: attn\n      stat: \"on\"\n      ms: 500\n"
       "    - led_type: unknown\n      stat: \"off\"\n      ms: 250"},
  };
  for (const auto& c : cases) {
    const common::LedConfig conf = ConvertLedConf(FromText(c.proto));
    auto yaml = common::EncodeLedYaml(conf);
    ASSERT_TRUE(yaml.has_value()) << c.name;
    // The exact text pins what reading back cannot show, such as key order, indentation and which
    // strings carry quotes.
    EXPECT_EQ(*yaml, c.want) << c.name;
    EXPECT_EQ(Decode(*yaml), conf) << c.name;  // the document reads back as it was made
  }
}

// Each value but "plain" would be misread or altered without quotes by some YAML reader: 1e3 as a
// number, ~ as null, 12:30 as a base-60 number, and "a: b # c" as a mapping followed by a comment.
TEST(LedYamlTest, TrickyStringsReadBackAsStrings) {
  common::LedConfig conf;
  conf.Vendor = "ON";
  conf.Product = "a: b # c";
  conf.EnabledCmd = "  leading blank";
  conf.LedBdf = {"1e3", "0o17", "~", "null", ".5", "-12", "12:30", "plain"};
  // Keys make the round trip as well, and the empty step list must not cost the entry.
  conf.SpecialPattern["true"] = {};
  auto yaml = common::EncodeLedYaml(conf);
  ASSERT_TRUE(yaml.has_value());
  EXPECT_EQ(Decode(*yaml), conf) << *yaml;
  // The line feed is sure to follow, because led_bdf is not the last key of the document.
  EXPECT_NE(yaml->find("- plain\n"), std::string::npos)
      << *yaml;  // only what needs quotes is quoted
}

// Quotes are needed for whatever YAML 1.1 or 1.2 may read as a boolean, null or number, in several
// letter cases: short forms like n, octal, binary, base-60 and underscored numbers, and also the
// empty string.
TEST(YamlNeedsQuotesTest, Cases) {
  for (const char* s : {"",           "on",    "Off",  "YES", "n",     "true", "~",   "NULL",
                        "0x00001800", "0x0",   "1234", "-1",  "+1.5",  ".5",   "1e3", ".inf",
                        ".NaN",       "0b101", "0o17", "017", "12:30", "1_000"}) {
    EXPECT_TRUE(common::YamlNeedsQuotes(s)) << s;
  }
  // Near misses stay plain: 0x has no digits, 0xg has a wrong one, and onn only begins like on.
  for (const char* s :
       {"blink", "pwr", "attn", "Vantrel", "0x", "0xg", "1.2.3x", "onn", "hotspare"}) {
    EXPECT_FALSE(common::YamlNeedsQuotes(s)) << s;
  }
}

}  // namespace
}  // namespace subcmd::describe

namespace common {
// Shown by gtest when a comparison fails.
void PrintTo(const LedConfig& c, std::ostream* os) {
  // gtest finds PrintTo through the namespace of its argument, so it has to stay in common and
  // outside the unnamed namespace. The encoder may return no value, hence the fallback text.
  auto yaml = EncodeLedYaml(c);
  *os << (yaml ? *yaml : "<unencodable>");
}
}  // namespace common
