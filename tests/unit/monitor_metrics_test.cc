/*
 * Checks how BuildMetrics turns a snapshot of the daemon's state into metric families. Each test
 * fills just the parts of a Snapshot it needs, builds the metrics and flattens them with Series
 * into a map from name and labels to the value as text. Absence matters as much as value: a
 * quantity that does not apply must have no series rather than a zero. Look-ups with at() throw on
 * a missing key, which fails the test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "monitor/metrics.h"

namespace monitor {
namespace {

// Every sample as "name{labels}" -> value, for look-ups by series.
std::map<std::string, std::string> Series(const std::vector<MetricFamily>& families) {
  std::map<std::string, std::string> out;
  for (const MetricFamily& f : families) {
    for (const Sample& s : f.samples) {
      std::string key = f.name + "{";
      for (size_t i = 0; i < s.labels.size(); ++i) {
        // Labels are joined in the order in which they were added, so the expected keys depend on
        // that order too.
        key += (i ? "," : "") + s.labels[i].first + "=" + s.labels[i].second;
      }
      // Equal series collapse into one entry with the last value; the state test below counts the
      // raw samples instead.
      out[key + "}"] = s.value;
    }
  }
  return out;
}

// Builds a drive whose other fields are fixed. GUID and model stay unset, and the slot is "N/A";
// the info series shows all three as empty labels.
PhysicalDrive PD(uint32_t id, std::string state, std::string progress = "",
                 std::string status = "") {
  PhysicalDrive pd;
  pd.pd_id = id;
  pd.dg_id = "0";
  pd.devpath = "/dev/nvme" + std::to_string(id) + "n1";
  pd.capacity = 960197124096;
  pd.slot_id = "N/A";
  pd.numa = "1";
  pd.state = std::move(state);
  pd.progress = std::move(progress);
  pd.status = std::move(status);
  return pd;
}

// An empty progress, the default, means that the group gets no progress series.
DriveGroup DG(int32_t id, std::string state, std::string progress = "") {
  DriveGroup dg;
  dg.dg_id = id;
  dg.mode = "RAID5";
  dg.capacity = 3000;
  dg.free = 1000;
  dg.used = 2000;
  dg.vd_num = 1;
  dg.state = std::move(state);
  dg.progress = std::move(progress);
  return dg;
}

// A default Snapshot is not up. The whole map is compared, so a single extra series would fail the
// test; build information and collection time are reported even then.
TEST(MonitorMetricsTest, DaemonDownIsUpZeroAndNothingElse) {
  Snapshot down;
  const auto families = BuildMetrics(down, 0.25, "1.2.3");
  const auto series = Series(families);
  EXPECT_EQ(series,
            (std::map<std::string, std::string>{{"kavro_up{}", "0"},
                                                {"kavro_build_info{version=1.2.3}", "1"},
                                                {"kavro_collector_duration_seconds{}", "0.25"}}));
}

// Each drive or group has one series for every possible state, 9 for drives and 11 for groups, and
// exactly one of them is 1. A state text that is not known, such as "7", counts as UNKNOWN.
TEST(MonitorMetricsTest, StateSetsHaveOneSeriesPerStateAndOneSet) {
  Snapshot snap;
  snap.up = true;
  snap.physical_drives = {PD(0, "ONLINE"), PD(1, "REBUILD", "37.50%", "pending"), PD(2, "7")};
  snap.drive_groups = {DG(0, "RECOVERY(!)"), DG(1, "INIT", "12.50%")};
  const auto families = BuildMetrics(snap, 0.1, "v");
  const auto series = Series(families);

  for (const MetricFamily& f : families) {
    if (f.name != "kavro_physical_drive_state" && f.name != "kavro_drive_group_state") continue;
    // Counted per ID, which must be the first label of a state sample.
    std::map<std::string, int> ones, count;
    for (const Sample& s : f.samples) {
      ++count[s.labels[0].second];
      if (s.value == "1") ++ones[s.labels[0].second];
    }
    for (const auto& [id, n] : count) {
      // Indexing creates a zero for an ID that has no sample at 1, so a set without an active
      // state fails here too.
      EXPECT_EQ(ones[id], 1) << f.name << " " << id;
      EXPECT_EQ(n, f.name == "kavro_drive_group_state" ? 11 : 9) << f.name << " " << id;
    }
  }
  EXPECT_EQ(series.at("kavro_physical_drive_state{pd_id=1,state=REBUILD}"), "1");
  EXPECT_EQ(series.at("kavro_physical_drive_state{pd_id=2,state=UNKNOWN}"), "1");
  EXPECT_EQ(series.at("kavro_drive_group_state{dg_id=0,state=RECOVERY}"), "1");
  // The "(!)" behind the state is split off: the state becomes plain RECOVERY, and the mark sets
  // the found-errors series without making the check count as running.
  EXPECT_EQ(series.at("kavro_drive_group_consistency_check_found_errors{dg_id=0}"), "1");
  EXPECT_EQ(series.at("kavro_drive_group_consistency_check_running{dg_id=0}"), "0");
  // Percent text becomes a ratio: "37.50%" gives 0.375.
  EXPECT_EQ(series.at("kavro_physical_drive_rebuild_progress_ratio{pd_id=1}"), "0.375");
  EXPECT_EQ(series.at("kavro_physical_drive_rebuild_status{pd_id=1,status=pending}"), "1");
  EXPECT_EQ(series.at("kavro_physical_drive_rebuild_status{pd_id=1,status=in-progress}"), "0");
  EXPECT_EQ(series.count("kavro_physical_drive_rebuild_progress_ratio{pd_id=0}"), 0u);
  EXPECT_EQ(series.at("kavro_drive_group_sync_progress_ratio{dg_id=1}"), "0.125");
  EXPECT_EQ(series.count("kavro_drive_group_sync_progress_ratio{dg_id=0}"), 0u);
  // Large whole numbers are written out in full, not in exponent form.
  EXPECT_EQ(series.at("kavro_physical_drive_capacity_bytes{pd_id=0}"), "960197124096");
  EXPECT_EQ(series.at("kavro_physical_drive_info{pd_id=0,dg_id=0,device=/dev/nvme0n1,guid=,model=,"
                      "slot=,numa_node=1}"),
            "1");
  // Parts that were not read say so, and add no series of their own.
  EXPECT_EQ(series.at("kavro_collector_success{collector=physical_drive}"), "1");
  EXPECT_EQ(series.at("kavro_collector_success{collector=event}"), "0");
  EXPECT_EQ(series.count("kavro_consistency_check_running{}"), 0u);
}

// DG 1 is at 50 of 200, hence 0.25. DG 0 is done with 10 of 10, and DG 2 has a total of 0, so
// neither gets a ratio.
TEST(MonitorMetricsTest, ConsistencyCheckAndEvents) {
  Snapshot snap;
  snap.up = true;
  snap.consistency_check = ConsistencyCheck{
      true, 0, {{0, 10, 10, 5, 9, false}, {1, 50, 200, 9, 0, false}, {2, 0, 0, 0, 0, false}}};
  snap.events = EventCounts{{"INFO", 3}, {"FATAL", 1}, {"SOMETHING", 2}};
  auto series = Series(BuildMetrics(snap, 0, "v"));
  EXPECT_EQ(series.at("kavro_consistency_check_running{}"), "1");
  // Only the DG being checked: not the finished one, not the one waiting.
  EXPECT_EQ(series.at("kavro_consistency_check_progress_ratio{dg_id=1}"), "0.25");
  EXPECT_EQ(series.count("kavro_consistency_check_progress_ratio{dg_id=0}"), 0u);
  EXPECT_EQ(series.count("kavro_consistency_check_progress_ratio{dg_id=2}"), 0u);
  // An end time of 0 gives no series; the second snapshot below has a real one.
  EXPECT_EQ(series.count("kavro_consistency_check_last_end_timestamp_seconds{}"), 0u);
  // Known severities without events report 0, and names that are not known are added up under
  // UNKNOWN, here the 2 of SOMETHING.
  EXPECT_EQ(series.at("kavro_event_log_entries{severity=INFO}"), "3");
  EXPECT_EQ(series.at("kavro_event_log_entries{severity=WARNING}"), "0");
  EXPECT_EQ(series.at("kavro_event_log_entries{severity=FATAL}"), "1");
  EXPECT_EQ(series.at("kavro_event_log_entries{severity=UNKNOWN}"), "2");

  snap.consistency_check = ConsistencyCheck{false, 1700000000, {}};
  series = Series(BuildMetrics(snap, 0, "v"));
  EXPECT_EQ(series.at("kavro_consistency_check_running{}"), "0");
  EXPECT_EQ(series.at("kavro_consistency_check_last_end_timestamp_seconds{}"), "1700000000");
}

// Percentages become ratios, minutes and hours become seconds (5 * 60 = 300, 2 * 3600 = 7200), and
// a data unit stands for 512000 bytes, so 2 units give 1024000. A percentage used above 100 is not
// capped: 103 gives 1.03.
TEST(MonitorMetricsTest, DriveHealthInBaseUnits) {
  Snapshot snap;
  snap.up = true;
  DriveHealth h;
  h.pd_id = 3;
  h.critical_warning = 0x04;
  h.temperature_celsius = 41;
  h.available_spare_percent = 42;
  h.spare_threshold_percent = 10;
  h.percentage_used = 103;
  h.data_units_read = 2;
  // Larger than the maximum of uint64_t, so the count has to be carried as floating point; the
  // product in bytes is printed with 15 significant digits.
  h.data_units_written = 18446744073709551621.0;
  h.controller_busy_minutes = 5;
  h.power_on_hours = 2;
  h.media_errors = 113;
  snap.health = {h};
  const auto series = Series(BuildMetrics(snap, 0, "v"));
  const std::map<std::string, std::string> want = {
      {"kavro_physical_drive_critical_warning{pd_id=3}", "4"},
      {"kavro_physical_drive_temperature_celsius{pd_id=3}", "41"},
      {"kavro_physical_drive_available_spare_ratio{pd_id=3}", "0.42"},
      {"kavro_physical_drive_available_spare_threshold_ratio{pd_id=3}", "0.1"},
      {"kavro_physical_drive_percentage_used_ratio{pd_id=3}", "1.03"},
      {"kavro_physical_drive_read_bytes_total{pd_id=3}", "1024000"},
      {"kavro_physical_drive_written_bytes_total{pd_id=3}", "9.44473296573929e+24"},
      {"kavro_physical_drive_controller_busy_seconds_total{pd_id=3}", "300"},
      {"kavro_physical_drive_power_on_seconds_total{pd_id=3}", "7200"},
      {"kavro_physical_drive_media_errors_total{pd_id=3}", "113"},
      {"kavro_collector_success{collector=physical_drive_health}", "1"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(series.at(key), value) << key;

  // A PD without a SMART log (MD-backed) has none of these series.
  snap.health->clear();
  // The health list is now empty but still set. The snapshot holds no physical drives, so health
  // data would be the one source of a series for this ID.
  for (const auto& [key, value] : Series(BuildMetrics(snap, 0, "v"))) {
    EXPECT_FALSE(key.find("pd_id=3") != std::string::npos) << key;
  }
}

}  // namespace
}  // namespace monitor
