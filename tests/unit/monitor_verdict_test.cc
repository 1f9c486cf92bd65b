/*
 * Covers the way from command-line options and drive readings to a plugin's status and its one
 * line of output. States are judged one by one, Worse combines two results, and Judge turns a
 * Snapshot and optional thresholds into a Verdict whose line has a message and, after the bar,
 * performance data. The builders PD, DG and Up make snapshots with just the fields a case needs.
 * Expected lines are compared whole, so a change of order, spacing or unit in Judge shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "monitor/args.h"
#include "monitor/verdict.h"

namespace monitor {
namespace {

// The check mark is judged together with the word and the worse of the two stands: OPTIMAL(!) and
// UNKNOWN(!) are warnings, DEGRADED(cc!) stays critical, and a running check alone, (cc), changes
// nothing. A word without a known meaning, such as 12, is unknown and not OK.
TEST(MonitorVerdictTest, StatusOfEachState) {
  const struct {
    const char* dg_state;
    Status want;
  } dg_cases[] = {
      {"OPTIMAL", Status::kOk},         {"INIT", Status::kOk},
      {"OPTIMAL(cc)", Status::kOk},     {"OPTIMAL(!)", Status::kWarning},
      {"RESYNC", Status::kWarning},     {"RECOVERY", Status::kWarning},
      {"REBUILD", Status::kWarning},    {"PARTIALLY_DEGRADED", Status::kWarning},
      {"DEGRADED", Status::kCritical},  {"DEGRADED(cc!)", Status::kCritical},
      {"FAILED", Status::kCritical},    {"RESCUE", Status::kCritical},
      {"OFFLINE", Status::kCritical},   {"UNKNOWN", Status::kUnknown},
      {"UNKNOWN(!)", Status::kWarning}, {"12", Status::kUnknown},
  };
  for (const auto& c : dg_cases) {
    EXPECT_EQ(DriveGroupStatus(SplitDriveGroupState(c.dg_state)), c.want) << c.dg_state;
  }
  // No physical drive state in this table goes beyond a warning; the critical ones belong to drive
  // groups.
  const struct {
    const char* pd_state;
    Status want;
  } pd_cases[] = {
      {"ONLINE", Status::kOk},
      {"HOTSPARE", Status::kOk},
      {"UNCONFIGURED_GOOD", Status::kOk},
      {"REBUILD", Status::kWarning},
      {"FAILED", Status::kWarning},
      {"OFFLINE", Status::kWarning},
      {"MISSING", Status::kWarning},
      {"UNCONFIGURED_BAD", Status::kWarning},
      {"UNKNOWN", Status::kUnknown},
      {"9", Status::kUnknown},
  };
  for (const auto& c : pd_cases) EXPECT_EQ(PhysicalDriveStatus(c.pd_state), c.want) << c.pd_state;
}

// From best to worst the order is OK, unknown, warning, critical, so a state that could not be
// read does not hide a known problem.
TEST(MonitorVerdictTest, WorstOfAll) {
  EXPECT_EQ(Worse(Status::kOk, Status::kUnknown), Status::kUnknown);
  EXPECT_EQ(Worse(Status::kUnknown, Status::kWarning), Status::kWarning);
  EXPECT_EQ(Worse(Status::kCritical, Status::kWarning), Status::kCritical);
  EXPECT_EQ(Worse(Status::kOk, Status::kOk), Status::kOk);
}

// progress and status default to empty because only a drive under rebuild carries them in these
// cases.
PhysicalDrive PD(uint32_t id, std::string state, std::string progress = "",
                 std::string status = "") {
  PhysicalDrive pd;
  pd.pd_id = id;
  pd.state = std::move(state);
  pd.progress = std::move(progress);
  pd.status = std::move(status);
  return pd;
}

DriveGroup DG(int32_t id, std::string state, std::string progress = "") {
  DriveGroup dg;
  dg.dg_id = id;
  dg.state = std::move(state);
  dg.progress = std::move(progress);
  return dg;
}

// Both lists are set even when empty: an empty list means that nothing is configured, an unset one
// that it was not read.
Snapshot Up(std::vector<DriveGroup> dgs, std::vector<PhysicalDrive> pds) {
  Snapshot snap;
  snap.up = true;
  snap.drive_groups = std::move(dgs);
  snap.physical_drives = std::move(pds);
  return snap;
}

// Problems are listed worst first, so DG1 DEGRADED precedes DG0 with its check errors; at the same
// level groups come before drives. An initialising group is no problem but is still shown in
// brackets after the healthy message. A state without a name is printed as it came, as in DG0 42,
// and counted under dgs_unknown.
TEST(MonitorVerdictTest, StatusLines) {
  // The fields after a value are warning, critical, minimum and maximum. Counters have no limits,
  // so the first two stay empty and the 0 is the minimum; sync and rebuild progress add a maximum
  // of 100.
  const std::string perf0 = " | dgs=0;;;0 dgs_warning=0;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0";
  const struct {
    const char* label;
    Snapshot snap;
    Status want;
    std::string line;
  } cases[] = {
      {"nothing configured", Up({}, {}), Status::kOk,
       "KAVRO OK - 0 DGs and 0 PDs healthy" + perf0 +
           " pds=0;;;0 pds_warning=0;;;0 pds_unknown=0;;;0"},
      {"healthy, one initialising",
       Up({DG(0, "OPTIMAL"), DG(1, "INIT", "12.50%")}, {PD(0, "ONLINE"), PD(4, "HOTSPARE")}),
       Status::kOk,
       "KAVRO OK - 2 DGs and 2 PDs healthy (DG1 INIT 12.50%) | dgs=2;;;0 dgs_warning=0;;;0 "
       "dgs_critical=0;;;0 dgs_unknown=0;;;0 pds=2;;;0 pds_warning=0;;;0 pds_unknown=0;;;0 "
       "dg1_sync=12.50%;;;0;100"},
      {"degraded comes first",
       Up({DG(0, "OPTIMAL(!)"), DG(1, "DEGRADED")}, {PD(1, "ONLINE"), PD(2, "OFFLINE")}),
       Status::kCritical,
       "KAVRO CRITICAL - DG1 DEGRADED, DG0 OPTIMAL (consistency check found errors), PD2 OFFLINE "
       "| dgs=2;;;0 dgs_warning=1;;;0 dgs_critical=1;;;0 dgs_unknown=0;;;0 pds=2;;;0 "
       "pds_warning=1;;;0 pds_unknown=0;;;0"},
      {"rebuilding",
       Up({DG(0, "RECOVERY")}, {PD(0, "ONLINE"), PD(1, "REBUILD", "37.50%", "in-progress")}),
       Status::kWarning,
       "KAVRO WARNING - DG0 RECOVERY, PD1 REBUILD 37.50% in-progress | dgs=1;;;0 "
       "dgs_warning=1;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0 pds=2;;;0 pds_warning=1;;;0 "
       "pds_unknown=0;;;0 pd1_rebuild=37.50%;;;0;100"},
      {"a state without a name", Up({DG(0, "42")}, {}), Status::kUnknown,
       "KAVRO UNKNOWN - DG0 42 | dgs=1;;;0 dgs_warning=0;;;0 dgs_critical=0;;;0 dgs_unknown=1;;;0 "
       "pds=0;;;0 pds_warning=0;;;0 pds_unknown=0;;;0"},
  };
  for (const auto& c : cases) {
    const Verdict v = Judge(c.snap);
    EXPECT_EQ(v.status, c.want) << c.label;
    EXPECT_EQ(v.line, c.line) << c.label;
  }
}

// up is left at its default here, which stands for a daemon that does not answer: critical, with
// the error as the message and no performance data.
TEST(MonitorVerdictTest, DaemonDownIsCriticalAndUnreadStateUnknown) {
  Snapshot down;
  down.errors = {"KAVRO service is not running"};
  EXPECT_EQ(Judge(down).status, Status::kCritical);
  EXPECT_EQ(Judge(down).line, "KAVRO CRITICAL - KAVRO service is not running");

  // The daemon answers and the drive list was read, but drive_groups stays unset. The failed list
  // makes the verdict unknown, and the line carries no counters; zeros there would read as a
  // system without groups.
  Snapshot partial;
  partial.up = true;
  partial.physical_drives.emplace();
  partial.errors = {"list drive_group: backend-busy (code 14)"};
  EXPECT_EQ(Judge(partial).status, Status::kUnknown);
  EXPECT_EQ(Judge(partial).line, "KAVRO UNKNOWN - list drive_group: backend-busy (code 14)");
}

TEST(MonitorVerdictTest, DriveHealthByThresholds) {
  // wear and temperature have the same type, so swapping them in a call would still compile.
  auto health = [](int32_t id, uint64_t wear, uint64_t temperature, uint32_t warning = 0) {
    DriveHealth h;
    h.pd_id = id;
    h.percentage_used = wear;
    h.temperature_celsius = temperature;
    h.critical_warning = warning;
    return h;
  };
  // Both drives are ONLINE in the loop below, so the counters are the same in all cases and a
  // status other than OK comes from health alone.
  const std::string counts =
      "dgs=0;;;0 dgs_warning=0;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0 pds=2;;;0 "
      "pds_warning=0;;;0 pds_unknown=0;;;0";
  // Limits are inclusive: with 80 and 90 for wear, 80 is OK while 85 and 90 are warnings.
  // Temperature 71 passes the critical 70, so PD1 comes before PD0 in the second case. Nonzero
  // critical-warning bits warn without any threshold. A range can have a lower end too: 5 C is
  // below 10:50 and warns. The performance data repeats the limits as typed, and wear has a
  // minimum but no maximum.
  const struct {
    const char* label;
    const char* warning;
    const char* critical;
    std::vector<DriveHealth> drives;
    Status want;
    std::string line;
  } cases[] = {
      {"no thresholds: only the critical-warning bits",
       "",
       "",
       {health(0, 99, 90), health(1, 3, 30, 0x05)},
       Status::kWarning,
       "KAVRO WARNING - PD1 critical warning 0x05 | " + counts +
           " pd0_wear=99%;;;0 pd0_temperature=90 pd1_wear=3%;;;0 pd1_temperature=30"},
      {"wear warning, temperature critical",
       "80,60",
       "90,70",
       {health(0, 85, 40), health(1, 3, 71)},
       Status::kCritical,
       "KAVRO CRITICAL - PD1 temperature 71 C, PD0 wear 85% | " + counts +
           " pd0_wear=85%;80;90;0 pd0_temperature=40;60;70 pd1_wear=3%;80;90;0 "
           "pd1_temperature=71;60;70"},
      {"at the threshold is still within it",
       "80,60",
       "90,70",
       {health(0, 80, 60), health(1, 90, 70)},
       Status::kWarning,
       "KAVRO WARNING - PD1 wear 90%, PD1 temperature 70 C | " + counts +
           " pd0_wear=80%;80;90;0 pd0_temperature=60;60;70 pd1_wear=90%;80;90;0 "
           "pd1_temperature=70;60;70"},
      {"temperature only, a cold drive too",
       ",10:50",
       "",
       {health(0, 1, 5), health(1, 1, 30)},
       Status::kWarning,
       "KAVRO WARNING - PD0 temperature 5 C | " + counts +
           " pd0_wear=1%;;;0 pd0_temperature=5;10:50 pd1_wear=1%;;;0 pd1_temperature=30;10:50"},
  };
  for (const auto& c : cases) {
    Thresholds t;
    // An empty text leaves the limits unset. Other texts are dereferenced unchecked, so the table
    // must hold only texts that parse.
    if (*c.warning) t.warning = *ParseHealthThresholds(c.warning);
    if (*c.critical) t.critical = *ParseHealthThresholds(c.critical);
    Snapshot snap = Up({}, {PD(0, "ONLINE"), PD(1, "ONLINE")});
    snap.health = c.drives;
    const Verdict v = Judge(snap, t);
    EXPECT_EQ(v.status, c.want) << c.label;
    EXPECT_EQ(v.line, c.line) << c.label;
  }

  // Unread health is unknown, but a known worse state still wins.
  Snapshot unread = Up({}, {PD(0, "ONLINE")});
  unread.errors = {"describe physical_drive 0: boom (code 13)"};
  EXPECT_EQ(Judge(unread).line,
            "KAVRO UNKNOWN - describe physical_drive 0: boom (code 13) | dgs=0;;;0 "
            "dgs_warning=0;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0 pds=1;;;0 pds_warning=0;;;0 "
            "pds_unknown=0;;;0");
  // The error of the failed health read is still in the snapshot; the degraded group joins it, and
  // critical outranks unknown.
  unread.drive_groups = {DG(0, "DEGRADED")};
  EXPECT_EQ(Judge(unread).status, Status::kCritical);
}

// A bare number N is the range from 0 to N, so for 10 the value -1 alerts just as 11 does. A
// missing end is open upwards, ~ is open downwards, and @ inverts the range so that values inside
// it alert. Both ends belong to the range: 10 and 20 are quiet for 10:20 and alert for @10:20.
TEST(MonitorThresholdsTest, RangesAlertAsThePluginsDefine) {
  const struct {
    const char* range;
    std::vector<double> alert, quiet;
  } cases[] = {
      {"10", {-1, 10.5, 11}, {0, 5, 10}}, {"10:", {9.9, -3}, {10, 1e9}},
      {"~:10", {10.1}, {-1e9, 10}},       {"10:20", {9, 21}, {10, 15, 20}},
      {"@10:20", {10, 15, 20}, {9, 21}},  {"+5", {6}, {5}},
  };
  for (const auto& c : cases) {
    auto r = ParseRange(c.range);
    ASSERT_TRUE(r.Ok()) << c.range;
    for (double v : c.alert) EXPECT_TRUE(r->Alerts(v)) << c.range << " " << v;
    for (double v : c.quiet) EXPECT_FALSE(r->Alerts(v)) << c.range << " " << v;
  }
  // nan and inf are refused although the standard number parsers accept them; comparisons with nan
  // are false, so it could not serve as a limit. A range whose start lies above its end is refused
  // too.
  for (const char* bad : {"", "x", "20:10", "1:2:3", "@", "~", "10:x", "nan", "inf"}) {
    auto r = ParseRange(bad);
    ASSERT_FALSE(r.Ok()) << bad;
    EXPECT_EQ(r.Err().Message(), "invalid threshold \"" + std::string(bad) +
                                     "\": a number or a range such as 10:, ~:10, 10:20 or @10:20");
  }
  // The typed text is kept beside the parsed range. Either half may be left out and then stays
  // unset, while a third part makes the whole text invalid.
  auto both = ParseHealthThresholds("80,~:60");
  ASSERT_TRUE(both.Ok());
  EXPECT_EQ(both->wear->text, "80");
  EXPECT_EQ(both->temperature->text, "~:60");
  EXPECT_FALSE(ParseHealthThresholds(",60")->wear.has_value());
  EXPECT_FALSE(ParseHealthThresholds("80")->temperature.has_value());
  EXPECT_EQ(ParseHealthThresholds("80,60,1").Err().Message(),
            "invalid thresholds \"80,60,1\": WEAR[,TEMPERATURE]");
}

// A long option takes its value from the next argument or after an equals sign. The limits stay
// raw text at this stage; turning them into ranges is left to ParseHealthThresholds. Both tools
// take -t, but the check refuses -o and the metrics tool refuses -w.
TEST(MonitorArgsTest, OptionsAndTheirErrors) {
  auto ok = ParseToolArgs({"--daemon-port", "50057", "-o", "/tmp/x.prom"}, Tool::kMetrics);
  ASSERT_TRUE(ok.Ok()) << ok.Err().Message();
  EXPECT_EQ(ok->daemon_port, "50057");
  EXPECT_EQ(ok->output, "/tmp/x.prom");
  EXPECT_EQ(ok->timeout_seconds, kMetricsTimeout);
  auto eq = ParseToolArgs({"--daemon-port=1", "--output=f", "--timeout=7"}, Tool::kMetrics);
  ASSERT_TRUE(eq.Ok());
  EXPECT_EQ(eq->daemon_port, "1");
  EXPECT_EQ(eq->output, "f");
  EXPECT_EQ(eq->timeout_seconds, 7u);
  auto check = ParseToolArgs({"-t", "5", "-w", "80,60", "-c", "90", "-V"}, Tool::kCheck);
  ASSERT_TRUE(check.Ok()) << check.Err().Message();
  EXPECT_EQ(check->timeout_seconds, 5u);
  EXPECT_EQ(check->warning, "80,60");
  EXPECT_EQ(check->critical, "90");
  EXPECT_TRUE(check->version);
  EXPECT_EQ(ParseToolArgs({}, Tool::kCheck)->timeout_seconds, kCheckTimeout);

  // A value that starts with a dash is still taken as the value, so --daemon-port -1 fails on the
  // port range and not as an unknown argument. A bad timeout is reported under --timeout even when
  // -t was typed, whereas a missing value names the option as written.
  const struct {
    std::vector<std::string> args;
    Tool tool;
    const char* want;
  } bad[] = {
      {{"-o", "f"}, Tool::kCheck, "unknown argument \"-o\""},
      {{"-w", "80"}, Tool::kMetrics, "unknown argument \"-w\""},
      {{"--bogus"}, Tool::kMetrics, "unknown argument \"--bogus\""},
      {{"--daemon-port"}, Tool::kMetrics, "--daemon-port needs a value"},
      {{"--daemon-port", "0"},
       Tool::kMetrics,
       "invalid --daemon-port \"0\": a port from 1 to 65535"},
      {{"--daemon-port=65536"},
       Tool::kMetrics,
       "invalid --daemon-port \"65536\": a port from 1 to 65535"},
      {{"--daemon-port", "-1"},
       Tool::kMetrics,
       "invalid --daemon-port \"-1\": a port from 1 to 65535"},
      {{"-o", ""}, Tool::kMetrics, "-o needs a file name"},
      {{"-t", "0"}, Tool::kCheck, "invalid --timeout \"0\": seconds from 1 to 3600"},
      {{"--timeout=3601"}, Tool::kCheck, "invalid --timeout \"3601\": seconds from 1 to 3600"},
      {{"-t", "1.5"}, Tool::kMetrics, "invalid --timeout \"1.5\": seconds from 1 to 3600"},
      {{"-t"}, Tool::kCheck, "-t needs a value"},
  };
  for (const auto& c : bad) {
    auto got = ParseToolArgs(c.args, c.tool);
    ASSERT_FALSE(got.Ok()) << c.want;
    EXPECT_EQ(got.Err().Message(), c.want);
  }
}

}  // namespace
}  // namespace monitor
