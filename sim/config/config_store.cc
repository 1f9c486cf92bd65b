// Global configuration: the slot LED configuration and the SED keys (kept as
// salted hashes, never returned).
#include "sim/config/config_store.h"

#include <algorithm>

#include "sim/common/status.h"
#include "sim/config/sed_hash.h"
#include "sim/events/catalogue.h"

namespace sim {

namespace {

// rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
// GUID is not examined.
bool ValidGuid(const std::string& g) {
  return g.rfind("nqn.", 0) == 0 || g.rfind("t10.", 0) == 0 || g.rfind("naa.", 0) == 0;
}

}  // namespace

grpc::Status ConfigStore::Edit(const kvapi::ConfigEditRequest& req, kvapi::ConfigEditReply*) {
  switch (req.type()) {
    case kvapi::CT_SED: {
      // The type and the value are set separately in the request, so they are checked against each
      // other before the value is read.
      if (req.value_case() != kvapi::ConfigEditRequest::kSedConf) {
        return Invalid("A SED configuration edit needs sed_conf");
      }
      const auto& keys = req.sed_conf().key_map();
      if (keys.empty()) return Invalid("No SED key given");
      // Every entry is checked before the change begins, so one bad GUID or empty entry refuses
      // the whole request with nothing stored.
      for (const auto& [guid, key] : keys) {
        if (!ValidGuid(guid)) return Invalid("Invalid GUID: " + guid);
        if (key.range_key().empty()) return Invalid("No key given for " + guid);
      }
      return gate_->Change([&] {
        std::vector<std::string> guids;
        for (const auto& [guid, key] : keys) guids.push_back(guid);
        // A protobuf map has no defined iteration order; sorting logs the events in the same order
        // for the same request.
        std::sort(guids.begin(), guids.end());
        for (const std::string& guid : guids) {
          // Creates the entry or reuses the stored one. Ranges named in the request are
          // overwritten, and other ranges of that GUID stay.
          kvapi::SedKey& stored = (*config_->mutable_sed_conf()->mutable_key_map())[guid];
          for (const auto& [range, text] : keys.at(guid).range_key()) {
            // Each range gets two fresh numbers. Drawing them in a declaration fixes their order,
            // which two calls in an argument list would not.
            uint64_t a = random_->Next(), b = random_->Next();
            (*stored.mutable_range_key())[range] = HashSedKey(text, a, b);
          }
          journal_->Emit(kEvSedKeyAdded, kvapi::EVS_INFO, {{"guid", guid}});
        }
        return grpc::Status::OK;
      });
    }
    case kvapi::CT_LED: {
      if (req.value_case() != kvapi::ConfigEditRequest::kLedConf) {
        return Invalid("A LED configuration edit needs led_conf");
      }
      // The stored LED configuration is replaced as a whole, not merged: a field left out of the
      // request loses its earlier value.
      return gate_->Change([&] {
        *config_->mutable_led_conf() = req.led_conf();
        journal_->Emit(kEvLedChanged, kvapi::EVS_INFO, {});
        return grpc::Status::OK;
      });
    }
    case kvapi::CT_KAVRO:
      return Invalid("The daemon's own configuration cannot be edited through ConfigEdit");
    default:
      return Invalid("Unknown configuration type " + std::to_string(static_cast<int>(req.type())));
  }
}

grpc::Status ConfigStore::Describe(const kvapi::ConfigDescribeRequest& req,
                                   kvapi::ConfigDescribeReply* reply) {
  return gate_->Read([&]() -> grpc::Status {
    switch (req.type()) {
      case kvapi::CT_LED:
        *reply->mutable_led_conf() = config_->led_conf();
        return grpc::Status::OK;
      case kvapi::CT_SED: {
        // Only the GUIDs are copied to the reply, sorted to give a stable answer; neither the
        // hashes nor the range numbers leave the store.
        std::vector<std::string> guids;
        for (const auto& [guid, key] : config_->sed_conf().key_map()) guids.push_back(guid);
        std::sort(guids.begin(), guids.end());
        kvapi::SedDescribeReply* sed = reply->mutable_sed_reply();
        for (const std::string& g : guids) sed->add_guids(g);
        return grpc::Status::OK;
      }
      case kvapi::CT_KAVRO:
        return Invalid("The daemon's own configuration cannot be described through ConfigDescribe");
      default:
        return Invalid("Unknown configuration type " +
                       std::to_string(static_cast<int>(req.type())));
    }
  });
}

grpc::Status ConfigStore::Delete(const kvapi::ConfigDeleteRequest& req, kvapi::ConfigDeleteReply*) {
  if (req.type() == kvapi::CT_LED) {
    return gate_->Change([&] {
      // A message with no field set serialises to zero bytes, so this means there is nothing to
      // delete. The call then succeeds without logging an event.
      if (config_->led_conf().ByteSizeLong() == 0) return grpc::Status::OK;
      config_->clear_led_conf();
      journal_->Emit(kEvLedDeleted, kvapi::EVS_WARN, {});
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
  // Bit 0 of the flags selects every key, and the GUID and range are then ignored.
  bool all = (sed.flags() & 1) != 0;
  if (!all && sed.guid().empty()) return Invalid("No GUID given");
  return gate_->Change([&]() -> grpc::Status {
    auto* keys = config_->mutable_sed_conf()->mutable_key_map();
    if (all) {
      // Counted before the map is cleared, for the event. Deleting all keys from an empty store
      // succeeds with a count of 0.
      size_t count = keys->size();
      keys->clear();
      journal_->Emit(kEvSedAllDeleted, kvapi::EVS_WARN, {{"count", std::to_string(count)}});
      return grpc::Status::OK;
    }
    auto it = keys->find(sed.guid());
    if (it == keys->end()) return NotFound("No SED key is stored for " + sed.guid());
    // Range 0 means the GUID with all its ranges; any other value removes just that range.
    if (sed.range() == 0) {
      keys->erase(it);
    } else {
      auto* ranges = it->second.mutable_range_key();
      if (!ranges->count(sed.range())) {
        return NotFound("No SED key is stored for " + sed.guid() + " range " +
                        std::to_string(sed.range()));
      }
      ranges->erase(sed.range());
      // Drops the GUID along with its last range, otherwise Describe would still list it. With
      // ranges 1 and 2 stored, deleting 1 keeps the entry and deleting 2 then removes it.
      if (ranges->empty()) keys->erase(it);
    }
    // Takes the GUID from the request because the map entry may have been erased by now.
    journal_->Emit(kEvSedKeyDeleted, kvapi::EVS_WARN, {{"guid", sed.guid()}});
    return grpc::Status::OK;
  });
}

}  // namespace sim
