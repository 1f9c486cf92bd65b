/*
 * Holds the table of event types, each with a code, name, severity and message texts by version,
 * and renders it for readers. The table is assembled once from three builders and only read
 * afterwards, by code lookup, as a JSON document keyed by name, or as a protobuf reply keyed by
 * code. FillTemplate turns a message text into a finished message by replacing its ${name} places
 * with an event's keys. The names in the texts therefore have to match the keys that events carry,
 * or the placeholder stays visible in the message.
 */
#include "sim/events/catalogue.h"

#include <nlohmann/json.hpp>

#include "shared/event_severity.h"

namespace sim {
namespace {

using kvapi::EVS_CRITICAL;
using kvapi::EVS_ERROR;
using kvapi::EVS_INFO;
using kvapi::EVS_WARN;

// 1001-1015 physical drives.
std::vector<EventType> PdTypes() {
  // The number before each text is its message version. PD_FAILED is the one type in the catalogue
  // with two: both share the code and severity, and the version tells a drive that failed from one
  // the administrator marked bad.
  return {
      {kEvPdCreated,
       "PD_CREATED",
       EVS_INFO,
       {{1, "Physical drive PD${pd_id} created from ${device} (${guid})"}}},
      {kEvPdDeleted, "PD_DELETED", EVS_INFO, {{1, "Physical drive PD${pd_id} (${guid}) deleted"}}},
      {kEvPdOffline,
       "PD_OFFLINE",
       EVS_WARN,
       {{1, "PD${pd_id} (${guid}) of DG${dg_id} marked offline"}}},
      {kEvPdOnline,
       "PD_ONLINE",
       EVS_INFO,
       {{1, "PD${pd_id} (${guid}) of DG${dg_id} marked online"}}},
      {kEvPdFailed,
       "PD_FAILED",
       EVS_ERROR,
       {{1, "PD${pd_id} (${guid}) failed"},
        {2, "PD${pd_id} (${guid}) marked bad by the administrator"}}},
      {kEvPdGood, "PD_GOOD", EVS_INFO, {{1, "PD${pd_id} (${guid}) marked good"}}},
      {kEvPdReplaced,
       "PD_REPLACED",
       EVS_INFO,
       {{1, "PD${pd_id} of DG${dg_id} replaced: ${old_guid} by ${guid}"}}},
      {kEvPdHotspareSet,
       "PD_HOTSPARE_SET",
       EVS_INFO,
       {{1, "PD${pd_id} (${guid}) set as hot spare for ${scope}"}}},
      {kEvPdHotspareCleared,
       "PD_HOTSPARE_CLEARED",
       EVS_INFO,
       {{1, "PD${pd_id} (${guid}) is no longer a hot spare"}}},
      {kEvPdHotspareTakeover,
       "PD_HOTSPARE_TAKEOVER",
       EVS_WARN,
       {{1, "Hot spare PD${pd_id} (${guid}) took the place of PD${old_pd_id} in DG${dg_id}"}}},
      {kEvPdLocateStart,
       "PD_LOCATE_START",
       EVS_INFO,
       {{1, "Locating PD${pd_id} (${guid}) started"}}},
      {kEvPdLocateStop, "PD_LOCATE_STOP", EVS_INFO, {{1, "Locating PD${pd_id} (${guid}) stopped"}}},
      {kEvPdRebuildStarted,
       "PD_REBUILD_STARTED",
       EVS_INFO,
       {{1, "Rebuild of PD${pd_id} (${guid}) in DG${dg_id} started"}}},
      {kEvPdRebuildDone,
       "PD_REBUILD_DONE",
       EVS_INFO,
       {{1, "Rebuild of PD${pd_id} (${guid}) in DG${dg_id} completed"}}},
      {kEvPdMissing,
       "PD_MISSING",
       EVS_ERROR,
       {{1, "PD${pd_id} (${guid}) is missing: its device is not present"}}},
  };
}

// 2001-2015 drive groups, 3001-3005 virtual drives.
std::vector<EventType> DgAndVdTypes() {
  // Severity belongs to the type, not to the text or its keys: DG_DEGRADED is a warning whatever
  // ${state} says. A case that needs another severity needs its own code, as DG_FAILED has, the
  // only critical type in the catalogue.
  return {
      {kEvDgCreated,
       "DG_CREATED",
       EVS_INFO,
       {{1,
         "Drive group DG${dg_id} created: ${mode} of ${pd_count} PDs (${pd_ids}), ${capacity}"}}},
      {kEvDgDeleted, "DG_DELETED", EVS_INFO, {{1, "Drive group DG${dg_id} deleted"}}},
      {kEvDgDegraded, "DG_DEGRADED", EVS_WARN, {{1, "DG${dg_id} is ${state}"}}},
      {kEvDgFailed, "DG_FAILED", EVS_CRITICAL, {{1, "DG${dg_id} has failed"}}},
      {kEvDgOptimal, "DG_OPTIMAL", EVS_INFO, {{1, "DG${dg_id} is optimal again"}}},
      {kEvDgStateChanged,
       "DG_STATE_CHANGED",
       EVS_INFO,
       {{1, "DG${dg_id} state changed from ${from} to ${to}"}}},
      {kEvDgInitStarted,
       "DG_INIT_STARTED",
       EVS_INFO,
       {{1, "${init} initialisation of DG${dg_id} started"}}},
      {kEvDgInitDone, "DG_INIT_DONE", EVS_INFO, {{1, "Initialisation of DG${dg_id} completed"}}},
      {kEvDgRebuildStarted,
       "DG_REBUILD_STARTED",
       EVS_INFO,
       {{1, "Rebuild of DG${dg_id} started at ${speed} speed"}}},
      {kEvDgRebuildDone, "DG_REBUILD_DONE", EVS_INFO, {{1, "Rebuild of DG${dg_id} completed"}}},
      {kEvDgSpeedChanged,
       "DG_SPEED_CHANGED",
       EVS_INFO,
       {{1, "Rebuild speed of DG${dg_id} set to ${speed}"}}},
      {kEvDgRescueMode,
       "DG_RESCUE_MODE",
       EVS_WARN,
       {{1, "Rescue mode of DG${dg_id} turned ${value}"}}},
      {kEvDgForcedOnline,
       "DG_FORCED_ONLINE",
       EVS_WARN,
       {{1, "DG${dg_id} forced online with PD(s) ${pd_ids}; resynchronisation started"}}},
      {kEvDgResyncDone,
       "DG_RESYNC_DONE",
       EVS_INFO,
       {{1, "Resynchronisation of DG${dg_id} completed"}}},
      {kEvDgLocate, "DG_LOCATE", EVS_INFO, {{1, "Locating the PDs of DG${dg_id}: ${action}"}}},
      {kEvVdCreated,
       "VD_CREATED",
       EVS_INFO,
       {{1, "Virtual drive DG${dg_id}/VD${vd_id} (${size}) created as ${dev_path}"}}},
      {kEvVdDeleted, "VD_DELETED", EVS_INFO, {{1, "Virtual drive DG${dg_id}/VD${vd_id} deleted"}}},
      {kEvVdExported,
       "VD_EXPORTED",
       EVS_INFO,
       {{1, "DG${dg_id}/VD${vd_id} exported on NVMe-oF port ${port_id}"}}},
      {kEvVdUnexported,
       "VD_UNEXPORTED",
       EVS_INFO,
       {{1, "DG${dg_id}/VD${vd_id} unexported from NVMe-oF port ${port_id}"}}},
      {kEvVdEdited, "VD_EDITED", EVS_INFO, {{1, "DG${dg_id}/VD${vd_id}: ${attr} set to ${value}"}}},
  };
}

// 4001-4010 consistency check, 5001-5005 LED and SED, 6001-6004 NVMe-oF, 9001 service.
std::vector<EventType> OtherTypes() {
  // CC_DG_DONE stays informational even when ${errors} is not 0; inconsistencies have their own
  // types, CC_INCONSISTENT as an error and CC_REPAIRED as a warning. The SED texts name the
  // drive's GUID or a count, never a key.
  return {
      {kEvCcStarted,
       "CC_STARTED",
       EVS_INFO,
       {{1, "Consistency check (${kind}, ${policy}) started on DG(s) ${dg_ids}"}}},
      {kEvCcDgDone,
       "CC_DG_DONE",
       EVS_INFO,
       {{1, "Consistency check of DG${dg_id} completed with ${errors} error(s)"}}},
      {kEvCcInconsistent,
       "CC_INCONSISTENT",
       EVS_ERROR,
       {{1, "Consistency check found ${errors} inconsistent stripe(s) in DG${dg_id}"}}},
      {kEvCcRepaired,
       "CC_REPAIRED",
       EVS_WARN,
       {{1, "Consistency check repaired ${errors} inconsistent stripe(s) in DG${dg_id}"}}},
      {kEvCcAborted,
       "CC_ABORTED",
       EVS_WARN,
       {{1, "Consistency check of DG${dg_id} aborted: ${reason}"}}},
      {kEvCcDone,
       "CC_DONE",
       EVS_INFO,
       {{1, "Consistency check task completed: ${checked} DG(s) checked, ${errors} error(s)"}}},
      {kEvCcSchedule,
       "CC_SCHEDULE",
       EVS_INFO,
       {{1, "Consistency check schedule set to ${mode} (base ${base})"}}},
      {kEvCcPolicy, "CC_POLICY", EVS_INFO, {{1, "Consistency check policy set to ${policy}"}}},
      {kEvCcExcluded,
       "CC_EXCLUDED",
       EVS_INFO,
       {{1, "Drive groups excluded from consistency check: ${dg_ids}"}}},
      {kEvCcStopped,
       "CC_STOPPED",
       EVS_WARN,
       {{1, "Consistency check task stopped by the administrator"}}},
      {kEvLedDeleted, "LED_CONFIG_DELETED", EVS_WARN, {{1, "LED configuration deleted"}}},
      {kEvLedChanged, "LED_CONFIG_CHANGED", EVS_INFO, {{1, "LED configuration changed"}}},
      {kEvSedKeyAdded, "SED_KEY_ADDED", EVS_INFO, {{1, "SED key stored for ${guid}"}}},
      {kEvSedKeyDeleted, "SED_KEY_DELETED", EVS_WARN, {{1, "SED key deleted for ${guid}"}}},
      {kEvSedAllDeleted, "SED_KEYS_DELETED", EVS_WARN, {{1, "All ${count} SED key(s) deleted"}}},
      {kEvPortCreated,
       "NVMEOF_PORT_CREATED",
       EVS_INFO,
       {{1, "NVMe-oF port ${port_id} created (${trans_type} ${ip}:${srvc_id})"}}},
      {kEvPortDeleted, "NVMEOF_PORT_DELETED", EVS_INFO, {{1, "NVMe-oF port ${port_id} deleted"}}},
      {kEvRemoteConnected,
       "REMOTE_TARGET_CONNECTED",
       EVS_INFO,
       {{1, "Connected to remote target ${target_id} (${trans_type} ${trans_addr}:${srvc_id})"}}},
      {kEvRemoteDisconnected,
       "REMOTE_TARGET_DISCONNECTED",
       EVS_INFO,
       {{1, "Disconnected from remote target ${target_id}"}}},
      {kEvServiceStarted, "SERVICE_STARTED", EVS_INFO, {{1, "KAVRO service ${version} started"}}},
  };
}

std::vector<EventType> Build() {
  std::vector<EventType> table = PdTypes();
  // The order of the parts is the order of the table, and so of the entries in CatalogueJson. The
  // vectors in a braced list are const, so the entries are copied, not moved.
  for (const auto& part : {DgAndVdTypes(), OtherTypes()}) {
    table.insert(table.end(), part.begin(), part.end());
  }
  return table;
}

}  // namespace

const std::vector<EventType>& EventCatalogue() {
  // Built on the first call; C++ makes that initialisation run once even when threads race for it.
  // The table is never changed afterwards, so references to it and the pointers from FindEventType
  // stay valid while the program runs.
  static const std::vector<EventType> table = Build();
  return table;
}

const EventType* FindEventType(uint64_t code) {
  // A linear scan in which the first match wins, so a code entered twice would hide the later
  // entry. An unknown code gives null, which callers must test for.
  for (const EventType& t : EventCatalogue()) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

std::string CatalogueJson() {
  // ordered_json keeps the order of insertion, so the document follows the table; the plain json
  // type would sort the names.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const EventType& t : EventCatalogue()) {
    nlohmann::ordered_json messages = nlohmann::ordered_json::object();
    // JSON object keys are strings, so version 2 is written as "2".
    for (const auto& [version, text] : t.messages) messages[std::to_string(version)] = text;
    // Each inner pair begins with a string, which makes the library build an object here and not
    // an array. The name is the key, so two types with the same name would leave only the later
    // one.
    doc[t.name] = {
        {"code", t.code}, {"severity", shared::SeverityWord(t.severity)}, {"messages", messages}};
  }
  return doc.dump(2) + "\n";
}

void FillEventJson(kvapi::EventJsonReply* reply) {
  for (const EventType& t : EventCatalogue()) {
    // Keyed by the code as text, such as "1001", where CatalogueJson uses the name. The brackets
    // create a missing entry and reuse one already there; the reply is not cleared first.
    kvapi::EventJsonEntity& e = (*reply->mutable_eventjson_map())[std::to_string(t.code)];
    e.set_code(t.code);
    e.set_severity(shared::SeverityWord(t.severity));
    for (const auto& [version, text] : t.messages) {
      (*e.mutable_messages())[std::to_string(version)] = text;
    }
  }
}

// Works in one pass from left to right. With pd_id=3 and no guid, "PD${pd_id} (${guid}) failed"
// becomes "PD3 (${guid}) failed". Inserted values go straight to out and are not searched again,
// so a value that itself contains "${guid}" appears literally.
std::string FillTemplate(const std::string& text, const std::map<std::string, std::string>& keys) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("${", i);
    if (open == std::string::npos) break;
    size_t close = text.find('}', open + 2);
    // Without a closing brace i stays where it is, so the final append copies the rest unchanged,
    // the "${" included.
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    // The 2 skips the "${". In "PD${pd_id}" open is 2 and close is 9, which gives the 5 characters
    // from position 4, "pd_id".
    std::string name = text.substr(open + 2, close - open - 2);
    auto it = keys.find(name);
    // An unknown name, or one that spans a line break, is copied with its "${" and "}", so a
    // missing key shows in the message instead of leaving a gap.
    if (it != keys.end() && name.find('\n') == std::string::npos) {
      out += it->second;
    } else {
      out.append(text, open, close + 1 - open);
    }
    i = close + 1;
  }
  // Adds what follows the last placeholder, or the whole text when there was none. When the text
  // ends with a placeholder, i equals its size, which append allows and which adds nothing.
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace sim
