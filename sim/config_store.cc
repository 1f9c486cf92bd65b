// Global configuration: the slot LED configuration and the SED keys (kept as
// salted hashes, never returned).
#include <algorithm>

#include "sim/config_store_hash.h"
#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_status.h"

namespace sim {

namespace {

// Looks at the prefix alone and minds case: "nqn." by itself passes, "NQN.x" does not.
bool ValidGuid(const std::string& g) {
  return g.rfind("nqn.", 0) == 0 || g.rfind("t10.", 0) == 0 || g.rfind("naa.", 0) == 0;
}

}  // namespace

// Builds a fresh message and reads nothing from config_. The state values are stored already
// shifted into their mask, so a pattern can be read off directly: LP_NORMAL pairs power 0x100 with
// attention 0xc0, LP_LOCATE pairs 0x100 with 0x80.
kvapi::LedConfig Model::DefaultLedConfig() {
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
    // The bus goes in the high byte with device and function 0, so 0x17 becomes 0x1700. Adding the
    // domain in the same pass keeps the two lists matched entry for entry.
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
  // Steps keep the order they are added in: two 250 ms flashes 250 ms apart, then 1250 ms dark,
  // 2000 ms in all.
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

// The type picks the branch, and the request's value must be of the matching kind. A SED edit adds
// to the stored keys, while a LED edit replaces the whole configuration.
grpc::Status Model::ConfigEdit(const kvapi::ConfigEditRequest& req) {
  switch (req.type()) {
    case kvapi::CT_SED: {
      if (req.value_case() != kvapi::ConfigEditRequest::kSedConf) {
        return Invalid("A SED configuration edit needs sed_conf");
      }
      const auto& keys = req.sed_conf().key_map();
      if (keys.empty()) return Invalid("No SED key given");
      // The whole batch is checked before anything is locked or stored, so one bad GUID among
      // several refuses them all.
      for (const auto& [guid, key] : keys) {
        if (!ValidGuid(guid)) return Invalid("Invalid GUID: " + guid);
        if (key.range_key().empty()) return Invalid("No key given for " + guid);
      }
      // mu_ stays held until Mutate returns and std::mutex is not recursive, so the lambda must
      // not lock it again.
      std::lock_guard<std::mutex> lock(mu_);
      Tick();
      return Mutate([&] {
        // Protobuf maps iterate in no fixed order; sorting the GUIDs gives the events a stable
        // one.
        std::vector<std::string> guids;
        for (const auto& [guid, key] : keys) guids.push_back(guid);
        std::sort(guids.begin(), guids.end());
        for (const std::string& guid : guids) {
          // operator[] creates the entry for a new GUID and finds the present one otherwise, so
          // ranges not named in the request keep their hashes.
          kvapi::SedKey& stored = (*config_.mutable_sed_conf()->mutable_key_map())[guid];
          for (const auto& [range, text] : keys.at(guid).range_key()) {
            // Drawn in two named steps because the order in which call arguments are evaluated is
            // unspecified, and swapped halves would give another salt.
            uint64_t a = rng_(), b = rng_();
            (*stored.mutable_range_key())[range] = HashSedKey(text, a, b);
          }
          Emit(kEvSedKeyAdded, kvapi::EVS_INFO, {{"guid", guid}});
        }
        return grpc::Status::OK;
      });
    }
    case kvapi::CT_LED: {
      if (req.value_case() != kvapi::ConfigEditRequest::kLedConf) {
        return Invalid("A LED configuration edit needs led_conf");
      }
      std::lock_guard<std::mutex> lock(mu_);
      Tick();
      // Nothing is merged: a field left out of the request goes back to its default.
      return Mutate([&] {
        *config_.mutable_led_conf() = req.led_conf();
        Emit(kEvLedChanged, kvapi::EVS_INFO, {});
        return grpc::Status::OK;
      });
    }
    case kvapi::CT_KAVRO:
      return Invalid("The daemon's own configuration cannot be edited through ConfigEdit");
    default:
      return Invalid("Unknown configuration type " + std::to_string(static_cast<int>(req.type())));
  }
}

grpc::Status Model::ConfigDescribe(const kvapi::ConfigDescribeRequest& req,
                                   kvapi::ConfigDescribeReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  switch (req.type()) {
    case kvapi::CT_LED:
      *reply->mutable_led_conf() = config_.led_conf();
      return grpc::Status::OK;
    case kvapi::CT_SED: {
      // Sorted for the same reason as in ConfigEdit; ranges and hashes stay out of the reply.
      std::vector<std::string> guids;
      for (const auto& [guid, key] : config_.sed_conf().key_map()) guids.push_back(guid);
      std::sort(guids.begin(), guids.end());
      kvapi::SedDescribeReply* sed = reply->mutable_sed_reply();
      for (const std::string& g : guids) sed->add_guids(g);
      return grpc::Status::OK;
    }
    case kvapi::CT_KAVRO:
      return Invalid("The daemon's own configuration cannot be described through ConfigDescribe");
    default:
      return Invalid("Unknown configuration type " + std::to_string(static_cast<int>(req.type())));
  }
}

// A SED deletion has three widths: bit 0 of flags drops every key and leaves GUID and range
// unread, range 0 drops one GUID whole, and another range drops just that range.
grpc::Status Model::ConfigDelete(const kvapi::ConfigDeleteRequest& req) {
  if (req.type() == kvapi::CT_LED) {
    std::lock_guard<std::mutex> lock(mu_);
    Tick();
    return Mutate([&] {
      // Zero bytes means there is nothing to delete, so a repeated delete succeeds without a
      // second event.
      if (config_.led_conf().ByteSizeLong() == 0) return grpc::Status::OK;
      config_.clear_led_conf();
      Emit(kEvLedDeleted, kvapi::EVS_WARN, {});
      return grpc::Status::OK;
    });
  }
  if (req.type() == kvapi::CT_KAVRO) {
    return Invalid("The daemon's own configuration cannot be deleted through ConfigDelete");
  }
  if (req.type() != kvapi::CT_SED) {
    return Invalid("Unknown configuration type " + std::to_string(static_cast<int>(req.type())));
  }
  if (req.value_case() != kvapi::ConfigDeleteRequest::kSedReq) {
    return Invalid("A SED key deletion needs sed_req");
  }
  const kvapi::SedDeleteRequest& sed = req.sed_req();
  bool all = (sed.flags() & 1) != 0;
  if (!all && sed.guid().empty()) return Invalid("No GUID given");
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  return Mutate([&]() -> grpc::Status {
    auto* keys = config_.mutable_sed_conf()->mutable_key_map();
    if (all) {
      // Counted before the clear, which would leave 0 to report.
      size_t count = keys->size();
      keys->clear();
      Emit(kEvSedAllDeleted, kvapi::EVS_WARN, {{"count", std::to_string(count)}});
      return grpc::Status::OK;
    }
    auto it = keys->find(sed.guid());
    if (it == keys->end()) return NotFound("No SED key is stored for " + sed.guid());
    if (sed.range() == 0) {
      keys->erase(it);
    } else {
      auto* ranges = it->second.mutable_range_key();
      if (!ranges->count(sed.range())) {
        return NotFound("No SED key is stored for " + sed.guid() + " range " +
                        std::to_string(sed.range()));
      }
      ranges->erase(sed.range());
      // An entry without ranges would still be listed by ConfigDescribe, so it goes with its last
      // range: with ranges 1 and 2 stored, deleting 1 keeps the GUID and deleting 2 then removes
      // it.
      if (ranges->empty()) keys->erase(it);
    }
    Emit(kEvSedKeyDeleted, kvapi::EVS_WARN, {{"guid", sed.guid()}});
    return grpc::Status::OK;
  });
}

}  // namespace sim
