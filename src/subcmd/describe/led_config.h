// The LED configuration as the client shows it: records with their YAML keys
// and the YAML document built from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace common {

struct LedRegEntry {
  std::string Addr;  // addr
  std::string Mask;  // mask
  bool operator==(const LedRegEntry&) const = default;
};

struct LedReg {
  LedRegEntry Pwr;   // pwr
  LedRegEntry Attn;  // attn
  bool operator==(const LedReg&) const = default;
};

struct LedStateEntry {
  std::string Off;    // off
  std::string On;     // on
  std::string Blink;  // blink
  bool operator==(const LedStateEntry&) const = default;
};

struct LedState {
  LedStateEntry Pwr;   // pwr
  LedStateEntry Attn;  // attn
  bool operator==(const LedState&) const = default;
};

struct LedPairStatesEntry {
  std::string Pwr;   // pwr
  std::string Attn;  // attn
  bool operator==(const LedPairStatesEntry&) const = default;
};

struct LedPattern {
  LedPairStatesEntry Normal;   // normal
  LedPairStatesEntry Failure;  // failure
  LedPairStatesEntry Rebuild;  // rebuild
  LedPairStatesEntry Locate;   // locate
  bool operator==(const LedPattern&) const = default;
};

struct LedSpecialPatternStep {
  std::string LedType;  // led_type
  std::string Stat;     // stat
  uint32_t Ms = 0;      // ms
  bool operator==(const LedSpecialPatternStep&) const = default;
};

struct LedConfig {
  bool AutoImport = false;          // auto_import
  std::string Vendor;               // vendor
  std::string Product;              // product
  std::string EnabledCmd;           // enabled_cmd
  bool InitAllLed = false;          // init_all_led
  uint32_t SlotIdOffset = 0;        // slot_id_offset
  bool UseConfAddr = false;         // use_conf_addr
  bool UseConfPattern = false;      // use_conf_pattern
  std::vector<std::string> LedBdf;  // led_bdf
  LedReg Reg;                       // led_reg
  LedState State;                   // led_state
  LedPattern Pattern;               // led_pattern
  // special_pattern; std::map keeps the names sorted.
  std::map<std::string, std::vector<LedSpecialPatternStep>> SpecialPattern;

  bool operator==(const LedConfig&) const = default;
};

// True when a YAML reader would take the plain text for something other than
// a string (a number, a boolean or null), so it has to be quoted.
bool YamlNeedsQuotes(const std::string& text);

// The YAML document (every key present, in record order); nullopt when the
// encoder fails.
std::optional<std::string> EncodeLedYaml(const LedConfig& conf);

}  // namespace common
