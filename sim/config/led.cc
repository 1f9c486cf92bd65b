// The default slot LED configuration of a new state.
#include "sim/config/config_store.h"

namespace sim {

kvapi::LedConfig ConfigStore::DefaultLedConfig() {
  // A 2U backplane whose slot LEDs are driven through the PCIe Slot Control
  // register (offset 0x98 of each downstream port): power indicator bits 9:8,
  // attention indicator bits 7:6 (01 on, 10 blink, 11 off).
  kvapi::LedConfig c;
  c.set_auto_import(true);
  c.set_vendor("Vantrel");
  c.set_product("KV-2U24 NVMe backplane");
  c.set_enabled_cmd("");
  c.set_init_all_led(true);
  for (uint32_t bus : {0x17, 0x18, 0x19, 0x1a, 0x97, 0x98, 0x99, 0x9a}) {
    c.add_led_bdf(bus << 8);
    c.add_led_domain(0);
  }
  c.mutable_pwr_reg()->set_addr(0x98);
  c.mutable_pwr_reg()->set_mask(0x300);
  c.mutable_attn_reg()->set_addr(0x98);
  c.mutable_attn_reg()->set_mask(0xc0);
  (*c.mutable_pwr_state())[kvapi::LS_OFF] = 0x300;
  (*c.mutable_pwr_state())[kvapi::LS_ON] = 0x100;
  (*c.mutable_pwr_state())[kvapi::LS_BLINK] = 0x200;
  (*c.mutable_attn_state())[kvapi::LS_OFF] = 0xc0;
  (*c.mutable_attn_state())[kvapi::LS_ON] = 0x40;
  (*c.mutable_attn_state())[kvapi::LS_BLINK] = 0x80;
  c.set_slot_id_offset(0);
  c.set_use_conf_addr(true);
  auto pair = [](kvapi::LedState pwr, kvapi::LedState attn) {
    kvapi::LedPairState p;
    p.set_pwr(pwr);
    p.set_attn(attn);
    return p;
  };
  (*c.mutable_pattern())[kvapi::LP_NORMAL] = pair(kvapi::LS_ON, kvapi::LS_OFF);
  (*c.mutable_pattern())[kvapi::LP_FAILURE] = pair(kvapi::LS_ON, kvapi::LS_ON);
  (*c.mutable_pattern())[kvapi::LP_REBUILD] = pair(kvapi::LS_BLINK, kvapi::LS_OFF);
  (*c.mutable_pattern())[kvapi::LP_LOCATE] = pair(kvapi::LS_ON, kvapi::LS_BLINK);
  c.set_use_conf_pattern(true);
  kvapi::LedPatternSteps& hs = (*c.mutable_special_pattern())[kvapi::LP_HOTSPARE];
  for (auto [stat, ms] : {std::pair{kvapi::LS_ON, 250u},
                          {kvapi::LS_OFF, 250u},
                          {kvapi::LS_ON, 250u},
                          {kvapi::LS_OFF, 1250u}}) {
    kvapi::LedPatternStep* s = hs.add_pattern_steps();
    s->set_type(kvapi::LT_ATTN);
    s->set_stat(stat);
    s->set_ms(ms);
  }
  c.set_reset_pattern_before_set("yes");
  return c;
}

}  // namespace sim
