/*
 * Turns a snapshot into metric families, ready for rendering. BuildMetrics writes the families
 * about the daemon and the collector itself first, then calls one Add function for each part of
 * the snapshot that was read. An Add function declares its families as locals, walks its records
 * once to append samples, and moves the families to the end of the shared list. The order of these
 * moves is the order of the output. A value that does not apply gets no sample, so a family may
 * reach the list empty; the renderer leaves such a family out.
 */
#include "monitor/metrics.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "monitor/state_sets.h"

namespace monitor {
namespace {

// UNKNOWN has to stay last: AddEvents counts a name it does not find here under the last index.
// The order is also that of the output series.
constexpr std::array<std::string_view, 6> kSeverities = {"INFO",     "WARNING", "ERROR",
                                                         "CRITICAL", "FATAL",   "UNKNOWN"};
// Serves both as the set handed to StateInSet and as the label values written, so a word added
// here adds one series to each drive that shows a rebuild status.
constexpr std::array<std::string_view, 3> kRebuildStatuses = {"in-progress", "pending", "failed"};

// Starts the family without samples; the caller appends them. Taking the strings by value lets the
// literals passed in be moved into the family without a second copy.
MetricFamily Gauge(std::string name, std::string help) {
  return MetricFamily{std::move(name), std::move(help), "gauge", {}};
}

// Gives text, not a number, because Sample::value is written out as it stands.
std::string Flag(bool on) { return on ? "1" : "0"; }

// kavroctl shows "N/A" where a PD has no DG, slot or NUMA node; a label
// leaves it empty, which Prometheus reads as absent.
std::string OrEmpty(const std::string& text) { return text == "N/A" ? "" : text; }

// One series per state of states, 1 for the one in effect.
void AddStateSet(MetricFamily& family, const Labels& id, std::string_view label,
                 std::span<const std::string_view> states, std::string_view current) {
  // The comparison is exact. With id pd_id="3" and current "pending", the rebuild statuses give
  // in-progress 0, pending 1 and failed 0. A current that equals none of the states gives 0 for
  // all of them.
  for (std::string_view state : states) {
    // A fresh copy per state, because the state label is appended to it and id must stay as it was
    // for the next round.
    Labels labels = id;
    labels.emplace_back(label, state);
    family.samples.push_back({std::move(labels), Flag(state == current)});
  }
}

// Only the info family carries the descriptive labels. The others are keyed by pd_id alone, so a
// changed slot or device path starts a new info series but leaves the history of state and
// capacity unbroken; a query joins them on pd_id.
void AddPhysicalDrives(const std::vector<PhysicalDrive>& pds, std::vector<MetricFamily>& out) {
  MetricFamily info = Gauge("kavro_physical_drive_info",
                            "Identity of a physical drive (PD); dg_id is empty for a PD in no "
                            "drive group. Always 1.");
  MetricFamily state = Gauge("kavro_physical_drive_state",
                             "State of a physical drive: 1 for the state it is in, 0 for the "
                             "others. States kavroctl cannot name count as UNKNOWN.");
  MetricFamily capacity =
      Gauge("kavro_physical_drive_capacity_bytes", "Capacity of a physical drive in bytes.");
  MetricFamily progress = Gauge("kavro_physical_drive_rebuild_progress_ratio",
                                "Rebuild progress of a physical drive in state REBUILD, 0 to 1.");
  MetricFamily status = Gauge("kavro_physical_drive_rebuild_status",
                              "Rebuild status of a physical drive in state REBUILD: in-progress, "
                              "pending (another drive group rebuilds first) or failed.");
  for (const PhysicalDrive& pd : pds) {
    const Labels id = {{"pd_id", std::to_string(pd.pd_id)}};
    info.samples.push_back({{{"pd_id", std::to_string(pd.pd_id)},
                             {"dg_id", OrEmpty(pd.dg_id)},
                             {"device", pd.devpath},
                             {"guid", pd.guid},
                             {"model", pd.model},
                             {"slot", OrEmpty(pd.slot_id)},
                             {"numa_node", OrEmpty(pd.numa)}},
                            "1"});
    // The word goes through StateInSet with the same set that AddStateSet walks; the two arguments
    // must name the same set, or the result might match no series.
    AddStateSet(state, id, "state", PhysicalDriveStates(),
                StateInSet(PhysicalDriveStates(), pd.state));
    capacity.samples.push_back({id, Integer(pd.capacity)});
    // Skips only the two rebuild families. Whatever every drive must report has to be appended
    // above this line.
    if (pd.state != "REBUILD") continue;
    // Without a ratio there is no sample, which keeps an unreadable progress apart from a true 0.
    if (auto ratio = ProgressRatio(pd.progress)) progress.samples.push_back({id, Real(*ratio)});
    // An empty status leaves out all three series of the drive instead of writing three zeros.
    if (!pd.status.empty()) {
      AddStateSet(status, id, "status", kRebuildStatuses, StateInSet(kRebuildStatuses, pd.status));
    }
  }
  // Pointers let the loop move out of the named locals; a list of the families themselves would
  // copy them. The locals must not be used afterwards.
  for (MetricFamily* f : {&info, &state, &capacity, &progress, &status}) {
    out.push_back(std::move(*f));
  }
}

// Differs from Gauge in the type alone. It is meant for running totals, on which Prometheus
// functions such as rate() treat a fall as a restart from zero.
MetricFamily Counter(std::string name, std::string help) {
  return MetricFamily{std::move(name), std::move(help), "counter", {}};
}

// The SMART logs in base units: ratios for percentages, seconds, bytes (a
// data unit is 1000 sectors of 512 bytes).
void AddHealth(const std::vector<DriveHealth>& drives, std::vector<MetricFamily>& out) {
  // Ties a family to the function that reads its value from a drive. The lambdas capture nothing,
  // which is what lets them convert to this plain function pointer.
  struct Series {
    MetricFamily family;
    double (*value)(const DriveHealth&);
  };
  // One row per metric: a new one needs only a row here, as the loops below handle them all alike.
  // The conversions sit in the lambdas: 105 percent used becomes 1.05, 2 power-on hours become
  // 7200 seconds, and 3 data units become 1,536,000 bytes. The table is not const, since samples
  // are appended to its families and these are then moved away.
  Series series[] = {
      {Gauge("kavro_physical_drive_critical_warning",
             "SMART critical warning bits of a physical drive (0: none; 1 spare below "
             "threshold, 2 temperature, 4 reliability degraded, 8 read-only, 16 volatile "
             "memory backup failed)."),
       [](const DriveHealth& h) { return static_cast<double>(h.critical_warning); }},
      {Gauge("kavro_physical_drive_temperature_celsius",
             "Composite temperature of a physical drive in degrees Celsius."),
       [](const DriveHealth& h) { return static_cast<double>(h.temperature_celsius); }},
      {Gauge("kavro_physical_drive_available_spare_ratio",
             "Remaining spare capacity of a physical drive, 0 to 1."),
       [](const DriveHealth& h) { return static_cast<double>(h.available_spare_percent) / 100; }},
      {Gauge("kavro_physical_drive_available_spare_threshold_ratio",
             "Spare capacity below which a physical drive raises its critical warning, 0 to 1."),
       [](const DriveHealth& h) { return static_cast<double>(h.spare_threshold_percent) / 100; }},
      {Gauge("kavro_physical_drive_percentage_used_ratio",
             "Share of a physical drive's rated endurance used, from 0; may pass 1."),
       [](const DriveHealth& h) { return static_cast<double>(h.percentage_used) / 100; }},
      {Counter("kavro_physical_drive_media_errors_total",
               "Unrecovered data-integrity errors of a physical drive."),
       [](const DriveHealth& h) { return h.media_errors; }},
      {Counter("kavro_physical_drive_error_log_entries_total",
               "Error-information log entries of a physical drive over its life."),
       [](const DriveHealth& h) { return h.error_log_entries; }},
      {Counter("kavro_physical_drive_power_cycles_total", "Power cycles of a physical drive."),
       [](const DriveHealth& h) { return h.power_cycles; }},
      {Counter("kavro_physical_drive_power_on_seconds_total",
               "Time a physical drive has been powered on, in seconds (counted in hours)."),
       [](const DriveHealth& h) { return h.power_on_hours * 3600; }},
      {Counter("kavro_physical_drive_controller_busy_seconds_total",
               "Time a physical drive's controller was busy with I/O, in seconds (counted in "
               "minutes)."),
       [](const DriveHealth& h) { return h.controller_busy_minutes * 60; }},
      {Counter("kavro_physical_drive_read_bytes_total",
               "Data read from a physical drive by the host, in bytes (counted in units of "
               "512,000 bytes, rounded up)."),
       [](const DriveHealth& h) { return h.data_units_read * 512000; }},
      {Counter("kavro_physical_drive_written_bytes_total",
               "Data written to a physical drive by the host, in bytes (counted in units of "
               "512,000 bytes, rounded up)."),
       [](const DriveHealth& h) { return h.data_units_written * 512000; }},
      {Counter("kavro_physical_drive_host_read_commands_total",
               "Read commands a physical drive completed."),
       [](const DriveHealth& h) { return h.host_read_commands; }},
      {Counter("kavro_physical_drive_host_write_commands_total",
               "Write commands a physical drive completed."),
       [](const DriveHealth& h) { return h.host_write_commands; }},
  };
  // Every drive adds one sample to every family. Samples collect per family, not per drive,
  // because the text format wants all lines of one metric in one group.
  for (const DriveHealth& h : drives) {
    const Labels id = {{"pd_id", std::to_string(h.pd_id)}};
    // Real serves the whole numbers too, as each function returns a double; integers are exact up
    // to 2^53.
    for (Series& s : series) s.family.samples.push_back({id, Real(s.value(h))});
  }
  // Runs after all drives are done, because moving a family away empties its row.
  for (Series& s : series) out.push_back(std::move(s.family));
}

// Takes the state text apart once per group; the state word feeds the state and sync families, the
// two check flags a family each.
void AddDriveGroups(const std::vector<DriveGroup>& dgs, std::vector<MetricFamily>& out) {
  MetricFamily info =
      Gauge("kavro_drive_group_info", "Identity and RAID level of a drive group (DG). Always 1.");
  MetricFamily state = Gauge("kavro_drive_group_state",
                             "State of a drive group: 1 for the state it is in, 0 for the others. "
                             "REBUILD is shown by MD-backed drive groups only.");
  MetricFamily capacity =
      Gauge("kavro_drive_group_capacity_bytes", "Usable capacity of a drive group in bytes.");
  MetricFamily free = Gauge("kavro_drive_group_free_bytes",
                            "Capacity of a drive group not allocated to virtual drives, in bytes.");
  MetricFamily used = Gauge("kavro_drive_group_used_bytes",
                            "Capacity of a drive group allocated to virtual drives, in bytes.");
  MetricFamily vds =
      Gauge("kavro_drive_group_virtual_drives", "Number of virtual drives in a drive group.");
  MetricFamily sync = Gauge("kavro_drive_group_sync_progress_ratio",
                            "Initialisation or resync progress of a drive group in state INIT or "
                            "RESYNC, 0 to 1.");
  MetricFamily cc_running = Gauge("kavro_drive_group_consistency_check_running",
                                  "1 while a consistency check runs on the drive group.");
  MetricFamily cc_errors = Gauge("kavro_drive_group_consistency_check_found_errors",
                                 "1 when a consistency check found inconsistencies in the drive "
                                 "group that are not repaired yet.");
  for (const DriveGroup& dg : dgs) {
    const Labels id = {{"dg_id", std::to_string(dg.dg_id)}};
    // The state text can hold more than the state word, so the comparisons below use text.word and
    // not dg.state.
    const DriveGroupStateText text = SplitDriveGroupState(dg.state);
    info.samples.push_back({{{"dg_id", std::to_string(dg.dg_id)}, {"mode", dg.mode}}, "1"});
    AddStateSet(state, id, "state", DriveGroupStates(), StateInSet(DriveGroupStates(), text.word));
    capacity.samples.push_back({id, Integer(dg.capacity)});
    free.samples.push_back({id, Integer(dg.free)});
    used.samples.push_back({id, Integer(dg.used)});
    // vd_num is signed. A negative count is raised to 0 first, since the cast would turn -1 into
    // 18446744073709551615.
    vds.samples.push_back({id, Integer(static_cast<uint64_t>(std::max(dg.vd_num, 0)))});
    // Progress is published in these two states only; in any other state the sync series of the
    // group is absent, even if the record holds a progress text.
    if (text.word == "INIT" || text.word == "RESYNC") {
      if (auto ratio = ProgressRatio(dg.progress)) sync.samples.push_back({id, Real(*ratio)});
    }
    // Both flags are written for every group, with 0 when off, so an alert can tell "no check"
    // from "no data".
    cc_running.samples.push_back({id, Flag(text.check_running)});
    cc_errors.samples.push_back({id, Flag(text.check_errors)});
  }
  for (MetricFamily* f :
       {&info, &state, &capacity, &free, &used, &vds, &sync, &cc_running, &cc_errors}) {
    out.push_back(std::move(*f));
  }
}

// A virtual drive is identified by the pair of dg_id and vd_id, and all three families carry both
// labels.
void AddVirtualDrives(const std::vector<VirtualDrive>& vds, std::vector<MetricFamily>& out) {
  MetricFamily info =
      Gauge("kavro_virtual_drive_info", "Identity of a virtual drive (VD). Always 1.");
  MetricFamily size = Gauge("kavro_virtual_drive_size_bytes", "Size of a virtual drive in bytes.");
  MetricFamily exported = Gauge("kavro_virtual_drive_exported",
                                "1 when the virtual drive is exported through an NVMe-oF target.");
  for (const VirtualDrive& vd : vds) {
    const Labels id = {{"dg_id", std::to_string(vd.dg_id)}, {"vd_id", std::to_string(vd.vd_id)}};
    // Copied because id is still needed for the size and exported samples; the device path belongs
    // to the info series alone.
    Labels info_labels = id;
    info_labels.emplace_back("device", vd.dev_path);
    info.samples.push_back({std::move(info_labels), "1"});
    size.samples.push_back({id, Integer(vd.size)});
    exported.samples.push_back({id, Flag(vd.exported)});
  }
  for (MetricFamily* f : {&info, &size, &exported}) out.push_back(std::move(*f));
}

// The running flag is always written. Beyond that the two cases exclude each other: progress per
// drive group during a task, the end time of the last one otherwise.
void AddConsistencyCheck(const ConsistencyCheck& cc, std::vector<MetricFamily>& out) {
  MetricFamily running =
      Gauge("kavro_consistency_check_running", "1 while a consistency-check task runs.");
  MetricFamily progress = Gauge("kavro_consistency_check_progress_ratio",
                                "Progress of the consistency check of a drive group while it is "
                                "being checked, 0 to 1.");
  MetricFamily last_end = Gauge("kavro_consistency_check_last_end_timestamp_seconds",
                                "When the last consistency-check task ended, Unix seconds.");
  running.samples.push_back({{}, Flag(cc.running)});
  if (cc.running) {
    for (const CheckSubTask& sub : cc.sub_tasks) {
      // A sub-task counts as under way only when it has a start time, no end time and was not
      // aborted. Waiting, finished and aborted ones get no progress sample.
      if (sub.started_epoch <= 0 || sub.end_epoch != 0 || sub.aborted) continue;
      // An end position of 0 would divide by zero and is reported as 0. Otherwise 50 of 200 gives
      // 0.25.
      const double ratio =
          sub.end_pos == 0 ? 0.0
                           : static_cast<double>(sub.cur_pos) / static_cast<double>(sub.end_pos);
      // Caps the ratio, so that a position past the end, such as 210 of 200, still reads as 1.
      progress.samples.push_back(
          {{{"dg_id", std::to_string(sub.dg_id)}}, Real(std::min(ratio, 1.0))});
    }
  } else if (cc.end_epoch > 0) {
    // The test for a positive time above also keeps a negative one from wrapping in this cast.
    // Without an end time there is no sample, as 0 would read as 1970.
    last_end.samples.push_back({{}, Integer(static_cast<uint64_t>(cc.end_epoch))});
  }
  for (MetricFamily* f : {&running, &progress, &last_end}) out.push_back(std::move(*f));
}

void AddEvents(const EventCounts& counts, std::vector<MetricFamily>& out) {
  MetricFamily events =
      Gauge("kavro_event_log_entries", "Events in the daemon's event log, by severity.");
  // Starts at zero for each severity, so the ones without events are still written, as 0.
  std::array<uint64_t, kSeverities.size()> totals{};
  for (const auto& [name, count] : counts) {
    const auto it = std::find(kSeverities.begin(), kSeverities.end(), name);
    // Adds instead of assigning, because several unlisted names may share the last slot with
    // UNKNOWN itself. Counts of ERROR 3, DEBUG 2 and UNKNOWN 1 give totals[2] = 3 and totals[5] =
    // 3.
    totals[it == kSeverities.end() ? kSeverities.size() - 1 : it - kSeverities.begin()] += count;
  }
  for (size_t i = 0; i < kSeverities.size(); ++i) {
    events.samples.push_back({{{"severity", std::string(kSeverities[i])}}, Integer(totals[i])});
  }
  out.push_back(std::move(events));
}

}  // namespace

// The first three families are there whatever the snapshot holds, so a scrape can tell a daemon
// that is down from a collector that did not run.
std::vector<MetricFamily> BuildMetrics(const Snapshot& snapshot, double duration_seconds,
                                       std::string_view version) {
  std::vector<MetricFamily> out;
  MetricFamily up =
      Gauge("kavro_up", "1 when the kavro daemon answered, 0 when it did not (or not in time).");
  up.samples.push_back({{}, Flag(snapshot.up)});
  out.push_back(std::move(up));
  MetricFamily build = Gauge("kavro_build_info", "Version of kavro-metrics. Always 1.");
  build.samples.push_back({{{"version", std::string(version)}}, "1"});
  out.push_back(std::move(build));
  MetricFamily duration = Gauge("kavro_collector_duration_seconds",
                                "How long kavro-metrics took to read the daemon's state.");
  duration.samples.push_back({{}, Real(duration_seconds)});
  out.push_back(std::move(duration));
  // With the daemon down nothing below applies. Returning here also leaves out
  // kavro_collector_success, so an outage does not show up as six failed parts as well.
  if (!snapshot.up) return out;

  MetricFamily success = Gauge("kavro_collector_success",
                               "1 when the part of the state named by collector was read, 0 when "
                               "its kavroctl command failed.");
  // A part counts as read when its optional holds a value, even an empty list: a machine without
  // virtual drives reports 1 here and simply has no virtual drive series.
  const std::pair<const char*, bool> parts[] = {
      {"physical_drive", snapshot.physical_drives.has_value()},
      {"drive_group", snapshot.drive_groups.has_value()},
      {"virtual_drive", snapshot.virtual_drives.has_value()},
      {"consistency_check", snapshot.consistency_check.has_value()},
      {"event", snapshot.events.has_value()},
      {"physical_drive_health", snapshot.health.has_value()},
  };
  for (const auto& [name, read] : parts)
    success.samples.push_back({{{"collector", name}}, Flag(read)});
  out.push_back(std::move(success));

  // A part that was not read adds no families at all. Its series go missing instead of dropping to
  // 0, and kavro_collector_success tells why.
  if (snapshot.physical_drives) AddPhysicalDrives(*snapshot.physical_drives, out);
  if (snapshot.health) AddHealth(*snapshot.health, out);
  if (snapshot.drive_groups) AddDriveGroups(*snapshot.drive_groups, out);
  if (snapshot.virtual_drives) AddVirtualDrives(*snapshot.virtual_drives, out);
  if (snapshot.consistency_check) AddConsistencyCheck(*snapshot.consistency_check, out);
  if (snapshot.events) AddEvents(*snapshot.events, out);
  return out;
}

}  // namespace monitor
