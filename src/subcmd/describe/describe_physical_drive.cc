/*
 * Describes one physical drive, with its data taken from the daemon or from the local MD
 * configuration. PreRun parses the argument with ParsePdIdArg, and Run picks RunDaemon or RunMD by
 * the ID. Both build a PhysicalDriveResult, which ToJson and PrintPhysicalDriveResult then render.
 * Only the daemon path can supply attributes and a SMART log, the latter already turned into text
 * rows by ParseSMARTLog. The MD path keeps its lock inside the outcome it returns.
 */
#include "subcmd/describe/describe_physical_drive.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "base/parse_int.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "common/args.h"
#include "common/size_str.h"
#include "kvapi/daemon.h"
#include "kvoutput/display_state.h"
#include "kvoutput/json.h"
#include "kvutils/check.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"
#include "subcmd/describe/uint128_str.h"
#include "subcmd/md_physical_drive.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"

namespace subcmd::describe {

// A row is an object of its own instead of a key in one large map, so the list can keep the log's
// order.
kvoutput::Json ToJson(const KeyValue& row) { return {{"k", row.k}, {"v", row.v}}; }

// Some keys differ from the member names: Devpath appears as DevicePath, Numa as NumaNode and
// Attrs as Attributes. Capacity stays a plain byte count.
kvoutput::Json ToJson(const PhysicalDriveResult& r) {
  return {{"SlotId", r.SlotId},
          {"DgId", r.DgId},
          {"PdId", r.PdId},
          {"GUID", r.Guid},
          {"Model", r.Model},
          {"Capacity", r.Capacity},
          {"State", r.State},
          {"Progress", r.Progress},
          {"Status", r.Status},
          {"DevicePath", r.Devpath},
          {"Attributes", kvoutput::JsonMap(r.Attrs)},
          {"NumaNode", r.Numa},
          {"SMARTLog", kvoutput::JsonList(r.SMARTLog)}};
}

// Turns every reading into display text, units included, so the text and JSON forms show identical
// values. The order of the initializer list is the order of the output, since both walk the vector
// as it is.
std::vector<KeyValue> ParseSMARTLog(const kvapi::NVMeSMARTLog& log) {
  auto dec = [](uint64_t v) { return std::to_string(v); };
  // Nothing is clamped: a reading of 120 is shown as "120%".
  auto percent = [](uint32_t v) { return std::to_string(v) + "%"; };
  // The low half comes first, as in Uint128Str. Low 5 with high 1 gives 18446744073709551621,
  // which is 2^64 + 5; swapped halves would still compile and show a wrong count.
  auto big = [](uint64_t low, uint64_t high) { return common::Uint128Str(low, high); };
  // Kelvin in 64 bits: a 32-bit sum would wrap for absurd readings.
  const std::string temperature = std::to_string(log.temperature()) + "\u00b0C (" +
                                  std::to_string(uint64_t{log.temperature()} + 273) + " Kelvin)";
  // For a temperature of 35 the second row reads 35 degrees Celsius and 308 Kelvin.
  return {
      {"Critical Warning", dec(log.critical_warning())},
      {"Composite Temperature", temperature},
      {"Available Spare", percent(log.available_spare())},
      {"Available Spare Threshold", percent(log.spare_thresh())},
      {"Percentage Used", percent(log.percent_used())},
      {"Endurance Group Critical Warning Summary",
       dec(log.endurance_group_critical_warning_summary())},
      {"Data Units Read", big(log.data_units_read_low(), log.data_units_read_high())},
      {"Data Units Written", big(log.data_units_written_low(), log.data_units_written_high())},
      {"Host Read Commands", big(log.host_reads_low(), log.host_reads_high())},
      {"Host Write Commands", big(log.host_writes_low(), log.host_writes_high())},
      {"Controller Busy Time",
       big(log.controller_busy_time_low(), log.controller_busy_time_high())},
      {"Power Cycles", big(log.power_cycles_low(), log.power_cycles_high())},
      {"Power On Hours", big(log.power_on_hours_low(), log.power_on_hours_high())},
      {"Unsafe Shutdown", big(log.unsafe_shutdown_low(), log.unsafe_shutdown_high())},
      {"Media and Data Integrity Errors", big(log.media_errors_low(), log.media_errors_high())},
      {"Number of Error Information Log Entries",
       big(log.number_of_error_log_entries_low(), log.number_of_error_log_entries_high())},
      {"Warning Composite Temperature Time", dec(log.warning_composite_temperature_time())},
      {"Critical Composite Temperature Time", dec(log.critical_composite_temperature_time())},
      {"Thermal Management T1 Transition Count", dec(log.thermal_temperature_1_transition_count())},
      {"Thermal Management T2 Transition Count", dec(log.thermal_temperature_2_transition_count())},
      {"Thermal Management T1 Total Time", dec(log.thermal_temperature_1_total_time())},
      {"Thermal Management T2 Total Time", dec(log.thermal_temperature_2_total_time())},
  };
}

base::Result<int32_t> ParsePdIdArg(const std::string& text) {
  // 33 bits with sign is the narrowest width that takes in the full unsigned 32-bit range as well
  // as negative numbers.
  auto id = base::ParseInt(text, 33);
  if (!id.Ok()) return id.Err();
  // The inner cast keeps the low 32 bits and the outer one reads them as signed: 2147483648
  // becomes -2147483648, and -4294967295 becomes 1.
  return static_cast<int32_t>(static_cast<uint32_t>(*id));
}

namespace {

// The label is padded before the escaping, and the newline is added after it, so that the line's
// own end is not treated as part of the text.
void PrintLine(const std::string& label, const std::string& value) {
  // Values and attribute lines hold daemon texts: no control sequences.
  const std::string line = base::EscapeControls(base::PadRight(label, 20) + value) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

void PrintPhysicalDriveResult(cli::Command&, const PhysicalDriveResult& r) {
  // An empty Progress hides Status as well; otherwise both follow the state in parentheses.
  const std::string state =
      r.Progress.empty() ? r.State : r.State + " (" + r.Progress + " " + r.Status + ")";
  PrintLine("PD ID:", std::to_string(r.PdId));
  PrintLine("DG ID:", std::to_string(r.DgId));
  PrintLine("Slot ID:", std::to_string(r.SlotId));
  PrintLine("GUID:", r.Guid);
  PrintLine("Model:", r.Model);
  PrintLine("Capacity:", common::DecimalSizeStr(r.Capacity));
  PrintLine("State:", state);
  PrintLine("Device Path:", r.Devpath);
  PrintLine("Numa Node:", r.Numa);
  PrintLine("Attributes:", "");
  // As wide as PrintLine's label column, so attributes and SMART rows begin where the values above
  // them do.
  const std::string indent(20, ' ');
  // An absent map and an empty one both leave only the heading.
  if (r.Attrs) {
    for (const auto& [key, value] : *r.Attrs)
      PrintLine(fmt::format("{}{} = {}", indent, key, value), "");
  }
  PrintLine("SMART Log:", "");
  if (r.SMARTLog) {
    for (const KeyValue& row : *r.SMARTLog) {
      // The full row travels as the label with an empty value. It is already wider than 20
      // columns, so PrintLine's padding adds nothing. Names fill 40 columns and values 30, which
      // lines up the colons.
      PrintLine(indent + base::PadRight(row.k, 40) + " : " + base::PadRight(row.v, 30), "");
    }
  }
}

namespace {

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, int32_t& pd_id) {
  // The count is checked first because args[0] is read right after it.
  if (std::string message = common::ExactArgs(args, 1); !message.empty()) {
    return kvoutput::SyntaxError(message);
  }
  auto id = ParsePdIdArg(args[0]);
  if (!id.Ok()) {
    return kvoutput::SyntaxError("Specified PD ID incorrect format: " + id.Err().Message());
  }
  // Reached only with a valid number; on an error pd_id keeps its earlier value.
  pd_id = *id;
  return {};
}

kvoutput::Outcome RunDaemon(cli::Command& cmd, int32_t pd_id) {
  kvapi::PhysicalDriveDescribeRequest request;
  request.set_pd_id(pd_id);
  kvapi::PhysicalDriveDescribeReply reply;
  base::Error err = kvapi::daemon::PhysicalDriveDescribe(request, &reply);
  // A reply without the drive would show an all-zero PD as if it were real.
  if (!err && !reply.has_physical_drive()) {
    err = kvoutput::GeneralError("No information about PD" + std::to_string(pd_id) +
                                 " in the daemon's reply");
  }
  // Handles a failed call and a reply without the drive together, so the code below can rely on
  // physical_drive() being present.
  if (err) return err;
  const kvapi::PhysicalDriveInfo& pd = reply.physical_drive();
  // One call yields the three texts State, Progress and Status, so they describe the same moment
  // of the drive.
  const kvoutput::DisplayState state = kvoutput::GetPDIState(pd);
  PhysicalDriveResult r;
  r.SlotId = pd.slot_id();
  r.DgId = pd.dg_id();
  r.PdId = pd.pd_id();
  r.Guid = pd.guid();
  // Trailing blanks would otherwise reach both the text and the JSON output.
  r.Model = TrimTrailingBlanks(pd.model());
  // The drive reports sectors, while the result holds bytes.
  r.Capacity = pd.sector_num() * shared::kSectorBytes;
  r.State = state.state;
  r.Progress = state.progress;
  r.Status = state.status;
  r.Devpath = pd.devpath();
  r.Numa = kvutils::NumaNodeStr(pd.numa_node());
  // Without a log the optional stays unset, and the text form prints the "SMART Log:" heading with
  // no rows.
  if (pd.has_smart_log()) r.SMARTLog = ParseSMARTLog(pd.smart_log());
  // Set even when there are no attributes, unlike in RunMD, where the map stays absent.
  r.Attrs.emplace(pd.attrs().begin(), pd.attrs().end());
  return kvoutput::Outcome::Result(cmd, {}, std::move(r), PrintPhysicalDriveResult);
}

// Failures are one line naming the PD, never JSON: in format json nothing
// goes to standard output.
kvoutput::Outcome RunMD(cli::Command& cmd, int32_t pd_id) {
  const std::string name = "PD" + std::to_string(pd_id);
  // Taken before the configuration is loaded, so that what is read cannot be replaced by another
  // lock holder before it is shown.
  auto lock = mdutil::MDLock::Acquire();
  if (!lock.Ok()) return kvoutput::Outcome::Line(lock.Err(), name);
  auto config = mdutil::LoadMDConfig();
  // Null stands for a failed load as well as for an unknown ID; the user sees the same "does not
  // exist" line for both.
  const kvapi::MDPhysicalDrive* entry = nullptr;
  if (config.Ok()) {
    auto it = config->pd_map().find(static_cast<uint32_t>(pd_id));
    if (it != config->pd_map().end()) entry = &it->second;
  }
  if (entry == nullptr) {
    return kvoutput::Outcome::Line(base::Error::Plain(name + " does not exist"), name);
  }
  // Combines the stored entry with the rest of the configuration; entry points into config, so
  // config has to outlive these uses.
  const MDPhysicalDriveView view = ViewMDPhysicalDrive(*config, *entry);
  PhysicalDriveResult r;
  // Set explicitly, because the default 0 would read as slot 0.
  r.SlotId = -1;
  r.DgId = entry->dg_id();
  r.PdId = pd_id;
  r.Guid = view.guid;
  r.Model = view.model;
  r.Capacity = entry->capacity();
  r.State = view.state;
  // Progress, Status, Numa, Attrs and SMARTLog keep their defaults, so the text shows a bare
  // state, an empty Numa node and two headings without rows.
  r.Devpath = view.devpath;
  kvoutput::Outcome outcome =
      kvoutput::Outcome::Result(cmd, {}, std::move(r), PrintPhysicalDriveResult);
  // Held until the result is printed, so that no deletion interleaves.
  outcome.held = std::make_shared<mdutil::MDLock>(std::move(*lock));
  // The lock now belongs to the outcome; dropping the outcome early would give it up before the
  // output is done.
  return outcome;
}

// The choice rests on the ID alone, with no second attempt at the other source.
kvoutput::Outcome Run(cli::Command& cmd, const int32_t& pd_id) {
  return shared::IsMDBacked(shared::IdKind::kPd, pd_id) ? RunMD(cmd, pd_id) : RunDaemon(cmd, pd_id);
}

}  // namespace

// PreRun's output parameter and Run's input are both the int32_t named in NounSpec.
std::unique_ptr<cli::Command> NewDescribePhysicalDriveCmd() {
  return NewNounCmd(NounSpec<int32_t>{
      .use = "physical_drive <PD_ID>",
      .aliases = {"pd"},
      .short_text = "Describe physical drive",
      .example = "  # Describe PD0\n    kavroctl describe pd 0",
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::describe
