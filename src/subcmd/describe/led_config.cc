/*
 * Writes an LED configuration as a YAML document in which text stays text for YAML 1.1 and 1.2
 * readers alike. EncodeLedYaml walks the record in a fixed key order and leaves nested parts to
 * small entry helpers. Strings and keys pass through Text, which asks YamlNeedsQuotes whether a
 * plain form would be misread; booleans and numbers go to the emitter directly. Emitter errors are
 * checked once, at the end.
 */
#include "subcmd/describe/led_config.h"

#include <yaml-cpp/yaml.h>

#include <regex>

namespace common {
namespace {

// Plain scalars that YAML 1.1 or 1.2 readers resolve to null, booleans,
// integers (decimal, octal, hexadecimal, binary, sexagesimal) or floats.
const std::regex& NonStringScalar() {
  // Compiled once, on first use. The pattern has no anchors because regex_match has to cover the
  // whole text: "on", "0x1F" and "12:30" match, while "online" does not.
  static const std::regex re(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(0b[01_]+|0o?[0-7_]+|0x[0-9a-fA-F_]+|[0-9][0-9_]*(:[0-5]?[0-9])*)"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  return re;
}

void Text(YAML::Emitter& out, const std::string& text) {
  // The quoting applies to the next scalar only, so each text is judged anew. The emitter may
  // still quote a text that cannot stand plain for other reasons.
  if (YamlNeedsQuotes(text)) out << YAML::DoubleQuoted;
  out << text;
}

// Keys too: YAML 1.1 readers take a plain on or off key for a boolean.
void Key(YAML::Emitter& out, const char* key) {
  // Leaves the emitter waiting for a value, so the caller has to write exactly one next: a scalar,
  // a map or a sequence.
  out << YAML::Key;
  Text(out, key);
  out << YAML::Value;
}

void TextEntry(YAML::Emitter& out, const char* key, const std::string& text) {
  Key(out, key);
  Text(out, text);
}

void PairEntry(YAML::Emitter& out, const char* key, const LedPairStatesEntry& pair) {
  Key(out, key);
  out << YAML::BeginMap;
  TextEntry(out, "pwr", pair.Pwr);
  TextEntry(out, "attn", pair.Attn);
  out << YAML::EndMap;
}

void StateEntry(YAML::Emitter& out, const char* key, const LedStateEntry& state) {
  Key(out, key);
  out << YAML::BeginMap;
  TextEntry(out, "off", state.Off);
  TextEntry(out, "on", state.On);
  TextEntry(out, "blink", state.Blink);
  out << YAML::EndMap;
}

// A hexadecimal address such as 0x10 matches the number pattern and is therefore quoted, which
// keeps it a string.
void RegEntry(YAML::Emitter& out, const char* key, const LedRegEntry& reg) {
  Key(out, key);
  out << YAML::BeginMap;
  TextEntry(out, "addr", reg.Addr);
  TextEntry(out, "mask", reg.Mask);
  out << YAML::EndMap;
}

}  // namespace

bool YamlNeedsQuotes(const std::string& text) {
  // An empty plain scalar would be read as null, and the pattern does not match empty text, hence
  // the separate test.
  return text.empty() || std::regex_match(text, NonStringScalar());
}

std::optional<std::string> EncodeLedYaml(const LedConfig& conf) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  Key(out, "auto_import");
  // Written as a real boolean, without the quoting check.
  out << conf.AutoImport;
  TextEntry(out, "vendor", conf.Vendor);
  TextEntry(out, "product", conf.Product);
  TextEntry(out, "enabled_cmd", conf.EnabledCmd);
  Key(out, "init_all_led");
  out << conf.InitAllLed;
  Key(out, "slot_id_offset");
  out << conf.SlotIdOffset;
  Key(out, "use_conf_addr");
  out << conf.UseConfAddr;
  Key(out, "use_conf_pattern");
  out << conf.UseConfPattern;

  Key(out, "led_bdf");
  // An empty sequence has no items to show in block style, so flow style writes it as [].
  if (conf.LedBdf.empty()) out << YAML::Flow;
  out << YAML::BeginSeq;
  for (const std::string& bdf : conf.LedBdf) Text(out, bdf);
  out << YAML::EndSeq;

  Key(out, "led_reg");
  out << YAML::BeginMap;
  RegEntry(out, "pwr", conf.Reg.Pwr);
  RegEntry(out, "attn", conf.Reg.Attn);
  out << YAML::EndMap;

  Key(out, "led_state");
  out << YAML::BeginMap;
  StateEntry(out, "pwr", conf.State.Pwr);
  StateEntry(out, "attn", conf.State.Attn);
  out << YAML::EndMap;

  Key(out, "led_pattern");
  out << YAML::BeginMap;
  PairEntry(out, "normal", conf.Pattern.Normal);
  PairEntry(out, "failure", conf.Pattern.Failure);
  PairEntry(out, "rebuild", conf.Pattern.Rebuild);
  PairEntry(out, "locate", conf.Pattern.Locate);
  out << YAML::EndMap;

  Key(out, "special_pattern");
  if (conf.SpecialPattern.empty()) out << YAML::Flow;
  out << YAML::BeginMap;
  for (const auto& [name, steps] : conf.SpecialPattern) {
    out << YAML::Key;
    // Names are data, so one that reads as a number or boolean is quoted, just like a fixed key.
    Text(out, name);
    out << YAML::Value;
    if (steps.empty()) out << YAML::Flow;
    out << YAML::BeginSeq;
    for (const LedSpecialPatternStep& step : steps) {
      out << YAML::BeginMap;
      TextEntry(out, "led_type", step.LedType);
      TextEntry(out, "stat", step.Stat);
      Key(out, "ms");
      out << step.Ms;
      out << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  out << YAML::EndMap;

  out << YAML::EndMap;
  // The emitter records an error instead of throwing, and the flag stays set, so one test covers
  // all the writes above.
  if (!out.good()) return std::nullopt;
  // Copied into a string, because c_str() points into the emitter's own buffer.
  return std::string(out.c_str());
}

}  // namespace common
