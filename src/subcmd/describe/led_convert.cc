/*
 * Copies the plain settings across and renders the rest as text: LED states, types and patterns as
 * words, addresses and state values as hex. The helpers give a fixed answer for a missing key or
 * an unlisted value, so the conversion has no error path. The State and Pattern sections are
 * filled only when their use flags are set.
 */
#include "subcmd/describe/led_convert.h"

#include <fmt/format.h>

namespace subcmd::describe {
namespace {

// A missing key reads as 0, so StateEntry shows 0x0 for a state the message leaves out.
template <class Map>
uint32_t ValueAt(const Map& map, int32_t key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

std::string StateWord(uint32_t state) {
  switch (state) {
    case kvapi::LS_ON:
      return "on";
    case kvapi::LS_BLINK:
      return "blink";
    // LS_OFF lands here together with any value that has no case of its own.
    default:
      return "off";
  }
}

std::string PatternName(int32_t pattern) {
  switch (pattern) {
    case kvapi::LP_NORMAL:
      return "normal";
    case kvapi::LP_FAILURE:
      return "failure";
    case kvapi::LP_REBUILD:
      return "rebuild";
    case kvapi::LP_LOCATE:
      return "locate";
    case kvapi::LP_HOTSPARE:
      return "hotspare";
    default:
      return "unknown";
  }
}

std::string LedTypeWord(int type) {
  switch (type) {
    case kvapi::LT_PWR:
      return "pwr";
    case kvapi::LT_ATTN:
      return "attn";
    default:
      return "unknown";
  }
}

common::LedStateEntry StateEntry(const google::protobuf::Map<int32_t, uint32_t>& states) {
  auto hex = [&](int32_t key) { return fmt::format("0x{:x}", ValueAt(states, key)); };
  return {hex(kvapi::LS_OFF), hex(kvapi::LS_ON), hex(kvapi::LS_BLINK)};
}

common::LedPairStatesEntry PairEntry(
    const google::protobuf::Map<int32_t, kvapi::LedPairState>& pattern, int32_t key) {
  auto it = pattern.find(key);
  // A pattern absent from the map is shown as state 0 for both LEDs.
  if (it == pattern.end()) return {StateWord(0), StateWord(0)};
  return {StateWord(it->second.pwr()), StateWord(it->second.attn())};
}

}  // namespace

common::LedConfig ConvertLedConf(const kvapi::LedConfig& conf) {
  common::LedConfig out;
  out.AutoImport = conf.auto_import();
  out.Vendor = conf.vendor();
  out.Product = conf.product();
  out.EnabledCmd = conf.enabled_cmd();
  out.InitAllLed = conf.init_all_led();
  out.SlotIdOffset = conf.slot_id_offset();
  out.UseConfAddr = conf.use_conf_addr();
  out.UseConfPattern = conf.use_conf_pattern();
  for (int i = 0; i < conf.led_bdf_size(); ++i) {
    // A missing domain counts as domain 0.
    const uint64_t domain = i < conf.led_domain_size() ? conf.led_domain(i) : 0;
    // Domain 1 with BDF 0x100 gives (1 << 24) + 0x100, shown as 0x01000100. The 64-bit domain
    // keeps the high bits of larger values: 256 with BDF 0 gives 0x100000000, nine digits, since
    // 08 is only a minimum width.
    out.LedBdf.push_back(fmt::format("0x{:08x}", (domain << 24) + conf.led_bdf(i)));
  }
  if (conf.use_conf_addr()) {
    out.State.Pwr = StateEntry(conf.pwr_state());
    out.State.Attn = StateEntry(conf.attn_state());
  }
  if (conf.use_conf_pattern()) {
    out.Pattern.Normal = PairEntry(conf.pattern(), kvapi::LP_NORMAL);
    out.Pattern.Failure = PairEntry(conf.pattern(), kvapi::LP_FAILURE);
    out.Pattern.Rebuild = PairEntry(conf.pattern(), kvapi::LP_REBUILD);
    out.Pattern.Locate = PairEntry(conf.pattern(), kvapi::LP_LOCATE);
  }
  // Special patterns are converted whatever the two use flags say, and the steps keep their order.
  for (const auto& [number, steps] : conf.special_pattern()) {
    std::vector<common::LedSpecialPatternStep> converted;
    for (const kvapi::LedPatternStep& step : steps.pattern_steps()) {
      converted.push_back({LedTypeWord(step.type()), StateWord(step.stat()), step.ms()});
    }
    out.SpecialPattern[PatternName(number)] = std::move(converted);
  }
  return out;
}

}  // namespace subcmd::describe
