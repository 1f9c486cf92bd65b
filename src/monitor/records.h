// What the monitoring tools read from kavroctl's JSON records (the keys of
// the schemas in docs/json), and the readers that check their shape.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace monitor {

// The record every command prints: ErrorCode, ErrorMessage and Result.
struct Envelope {
  uint32_t error_code = 0;
  std::string error_message;
  nlohmann::json result;  // null when the command failed before it had one
};
base::Result<Envelope> ReadEnvelope(std::string_view text);

// The one failure that means the daemon did not answer at all (no process,
// no connection, or a failed liveness check), as opposed to a call it
// answered with an error.
bool DaemonNotAnswering(const Envelope& envelope);

struct PhysicalDrive {
  uint32_t pd_id = 0;
  std::string dg_id;  // "N/A" when in no DG
  std::string devpath;
  std::string guid;
  std::string model;
  uint64_t capacity = 0;  // bytes
  std::string slot_id;
  std::string state;
  std::string progress;  // "37.50%" while REBUILD
  std::string status;    // in-progress, pending or failed while REBUILD
  std::string numa;
};

struct DriveGroup {
  int32_t dg_id = 0;
  std::string mode;
  int32_t vd_num = 0;
  uint64_t capacity = 0;  // bytes
  uint64_t free = 0;
  uint64_t used = 0;
  std::string state;     // with kavroctl's "(cc)", "(!)" or "(cc!)" mark
  std::string progress;  // while INIT or RESYNC
  std::string status;
};

struct VirtualDrive {
  int32_t vd_id = 0;
  int32_t dg_id = 0;
  uint64_t size = 0;  // bytes
  std::string dev_path;
  bool exported = false;
};

struct CheckSubTask {
  uint32_t dg_id = 0;
  uint64_t cur_pos = 0;
  uint64_t end_pos = 0;
  int64_t started_epoch = 0;
  int64_t end_epoch = 0;
  bool aborted = false;
};

struct ConsistencyCheck {
  bool running = false;
  int64_t end_epoch = 0;  // of the current or last task; 0 while running or never run
  std::vector<CheckSubTask> sub_tasks;
};

// One entry of `list event --format json`.
struct Event {
  uint64_t id = 0;
  uint64_t epoch = 0;    // Unix seconds
  std::string severity;  // INFO, WARNING, ERROR, CRITICAL, FATAL or UNKNOWN
  uint64_t message_version = 0;
  uint64_t event_type = 0;
  std::string message;  // the whole printed line: "[time][SEVERITY] text"
};

// A PD's NVMe SMART / health log as `describe physical_drive` shows it, in
// the log's own units: percentages, degrees Celsius, data units of 512,000
// bytes, minutes of busy and over-temperature time, hours powered on. The
// 128-bit counters are doubles: exact up to 2^53, close enough beyond.
struct DriveHealth {
  int32_t pd_id = 0;
  uint32_t critical_warning = 0;  // the bit field
  uint64_t temperature_celsius = 0;
  uint64_t available_spare_percent = 0;
  uint64_t spare_threshold_percent = 0;
  uint64_t percentage_used = 0;  // may pass 100
  double data_units_read = 0;
  double data_units_written = 0;
  double host_read_commands = 0;
  double host_write_commands = 0;
  double controller_busy_minutes = 0;
  double power_cycles = 0;
  double power_on_hours = 0;
  double media_errors = 0;
  double error_log_entries = 0;
  uint64_t warning_temperature_minutes = 0;
  uint64_t critical_temperature_minutes = 0;
};

// Events in the log by severity name (INFO, WARNING, ERROR, CRITICAL,
// FATAL, UNKNOWN).
using EventCounts = std::map<std::string, uint64_t, std::less<>>;

// Readers of a successful command's Result; a value of another shape is an
// error naming the key.
base::Result<std::vector<PhysicalDrive>> ReadPhysicalDrives(const nlohmann::json& result);
base::Result<std::vector<DriveGroup>> ReadDriveGroups(const nlohmann::json& result);
base::Result<std::vector<VirtualDrive>> ReadVirtualDrives(const nlohmann::json& result);
base::Result<ConsistencyCheck> ReadConsistencyCheck(const nlohmann::json& result);
base::Result<std::vector<Event>> ReadEvents(const nlohmann::json& result);
// nullopt for a PD without a SMART log (an MD-backed one: SMARTLog null).
base::Result<std::optional<DriveHealth>> ReadDriveHealth(const nlohmann::json& result);

// The number a SMART value text starts with ("35°C (308 Kelvin)", "100%",
// "18446744073709551621"); nullopt when it starts with no digit.
std::optional<double> LeadingNumber(std::string_view text);

// The severities of `list event --format json` counted while the text is
// parsed, without building the (possibly large) document. The envelope's
// result stays null.
struct EventTally {
  Envelope envelope;
  EventCounts counts;
};
base::Result<EventTally> CountEvents(std::string_view text);

}  // namespace monitor
