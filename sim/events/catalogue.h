// The simulator's event types: code, nominal severity and message templates
// (placeholders ${name} filled from the event's keys). The same table is
// written as the message catalogue that `kavroctl list event` reads
// (sim/l10n/en-us.json, installed under the state directory at
// opt/vantrel/l10n/en-us.json) and answered by EventJson.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kavroapi.pb.h"

namespace sim {

// Event codes. 0 is a free-text event whose text is the key "detail".
enum EventCode : uint64_t {
  kEvFreeText = 0,
  kEvPdCreated = 1001,
  kEvPdDeleted = 1002,
  kEvPdOffline = 1003,
  kEvPdOnline = 1004,
  kEvPdFailed = 1005,  // version 1: failure, version 2: marked bad by the administrator
  kEvPdGood = 1006,
  kEvPdReplaced = 1007,
  kEvPdHotspareSet = 1008,
  kEvPdHotspareCleared = 1009,
  kEvPdHotspareTakeover = 1010,
  kEvPdLocateStart = 1011,
  kEvPdLocateStop = 1012,
  kEvPdRebuildStarted = 1013,
  kEvPdRebuildDone = 1014,
  kEvPdMissing = 1015,
  kEvDgCreated = 2001,
  kEvDgDeleted = 2002,
  kEvDgDegraded = 2003,
  kEvDgFailed = 2004,
  kEvDgOptimal = 2005,
  kEvDgStateChanged = 2006,
  kEvDgInitStarted = 2007,
  kEvDgInitDone = 2008,
  kEvDgRebuildStarted = 2009,
  kEvDgRebuildDone = 2010,
  kEvDgSpeedChanged = 2011,
  kEvDgRescueMode = 2012,
  kEvDgForcedOnline = 2013,
  kEvDgResyncDone = 2014,
  kEvDgLocate = 2015,
  kEvVdCreated = 3001,
  kEvVdDeleted = 3002,
  kEvVdExported = 3003,
  kEvVdUnexported = 3004,
  kEvVdEdited = 3005,
  kEvCcStarted = 4001,
  kEvCcDgDone = 4002,
  kEvCcInconsistent = 4003,
  kEvCcRepaired = 4004,
  kEvCcAborted = 4005,
  kEvCcDone = 4006,
  kEvCcSchedule = 4007,
  kEvCcPolicy = 4008,
  kEvCcExcluded = 4009,
  kEvCcStopped = 4010,
  kEvLedDeleted = 5001,
  kEvLedChanged = 5002,
  kEvSedKeyAdded = 5003,
  kEvSedKeyDeleted = 5004,
  kEvSedAllDeleted = 5005,
  kEvPortCreated = 6001,
  kEvPortDeleted = 6002,
  kEvRemoteConnected = 6003,
  kEvRemoteDisconnected = 6004,
  kEvServiceStarted = 9001,
};

struct EventType {
  uint64_t code;
  const char* name;  // member name in the catalogue file
  kvapi::EventSeverity severity;
  std::map<uint64_t, std::string> messages;  // by message version
};

const std::vector<EventType>& EventCatalogue();
const EventType* FindEventType(uint64_t code);

// The catalogue file text (JSON, members in code order, ending with a newline).
std::string CatalogueJson();

void FillEventJson(kvapi::EventJsonReply* reply);

// A template filled from keys; unknown placeholders stay as written.
std::string FillTemplate(const std::string& text, const std::map<std::string, std::string>& keys);

}  // namespace sim
