/*
 * Checks how a Snapshot becomes one status and one line of text, and how the tools' arguments are
 * parsed. DriveGroupStatus and PhysicalDriveStatus rate single states, Worse combines two ratings,
 * and Judge turns a whole snapshot into the final line with its counters after the bar. PD, DG and
 * Up build the snapshots for the Judge cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "monitor/args.h"
#include "monitor/verdict.h"

namespace monitor {
namespace {

TEST(MonitorVerdictTest, StatusOfEachState) {
  // An error mark raises a state to at least a warning: OPTIMAL(!) and UNKNOWN(!) both become
  // kWarning, while DEGRADED(cc!) stays critical. A running check alone changes nothing, as
  // OPTIMAL(cc) shows.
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
  // The text is split first, because the rating takes the bare word and the two flags.
  for (const auto& c : dg_cases) {
    EXPECT_EQ(DriveGroupStatus(SplitDriveGroupState(c.dg_state)), c.want) << c.dg_state;
  }
  // No drive state here is critical, not even FAILED; in these tables only a drive group can reach
  // that.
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

TEST(MonitorVerdictTest, WorstOfAll) {
  // From best to worst the order is OK, UNKNOWN, WARNING, CRITICAL. A known problem therefore
  // outranks a state that could not be told.
  EXPECT_EQ(Worse(Status::kOk, Status::kUnknown), Status::kUnknown);
  EXPECT_EQ(Worse(Status::kUnknown, Status::kWarning), Status::kWarning);
  EXPECT_EQ(Worse(Status::kCritical, Status::kWarning), Status::kCritical);
  EXPECT_EQ(Worse(Status::kOk, Status::kOk), Status::kOk);
}

PhysicalDrive PD(uint32_t id, std::string state, std::string progress = "",
                 std::string status = "") {
  // Only the fields these status lines show are filled in; the others keep their defaults.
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

Snapshot Up(std::vector<DriveGroup> dgs, std::vector<PhysicalDrive> pds) {
  Snapshot snap;
  snap.up = true;
  // Both lists must be set, even when empty. A list left unset counts as not read, which is a
  // different verdict, as the daemon test below shows.
  snap.drive_groups = std::move(dgs);
  snap.physical_drives = std::move(pds);
  return snap;
}

TEST(MonitorVerdictTest, StatusLines) {
  // The group counters of a snapshot without groups. A row appends its own drive counters.
  const std::string perf0 = " | dgs=0;;;0 dgs_warning=0;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0";
  // Bad items are named worst first, not by ID: DG1 DEGRADED comes before DG0, which has only a
  // warning. An INIT group is healthy but still shown in brackets, and its 12.50% is added at the
  // end as dg1_sync. The total counts every item, so dgs=2 includes the one in dgs_warning and the
  // one in dgs_critical.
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
    // The label tells which row failed, since a snapshot cannot be printed usefully.
    EXPECT_EQ(v.status, c.want) << c.label;
    EXPECT_EQ(v.line, c.line) << c.label;
  }
}

TEST(MonitorVerdictTest, DaemonDownIsCriticalAndUnreadStateUnknown) {
  // The up flag is left false, and that alone makes the verdict critical. The error text becomes
  // the line, without counters.
  Snapshot down;
  down.errors = {"KAVRO service is not running"};
  EXPECT_EQ(Judge(down).status, Status::kCritical);
  EXPECT_EQ(Judge(down).line, "KAVRO CRITICAL - KAVRO service is not running");

  Snapshot partial;
  partial.up = true;
  // The drives were read and there are none, while the groups were never read. That makes the
  // state unknown instead of "0 DGs healthy".
  partial.physical_drives.emplace();
  partial.errors = {"list drive_group: backend-busy (code 14)"};
  EXPECT_EQ(Judge(partial).status, Status::kUnknown);
  EXPECT_EQ(Judge(partial).line, "KAVRO UNKNOWN - list drive_group: backend-busy (code 14)");
}

TEST(MonitorArgsTest, OptionsAndTheirErrors) {
  // A value may follow as its own argument, as here, or after an equals sign, as in the next call.
  auto ok = ParseToolArgs({"--daemon-port", "50057", "-o", "/tmp/x.prom"}, true);
  ASSERT_TRUE(ok.Ok()) << ok.Err().Message();
  EXPECT_EQ(ok->daemon_port, "50057");
  EXPECT_EQ(ok->output, "/tmp/x.prom");
  auto eq = ParseToolArgs({"--daemon-port=1", "--output=f"}, true);
  ASSERT_TRUE(eq.Ok());
  EXPECT_EQ(eq->daemon_port, "1");
  EXPECT_EQ(eq->output, "f");

  // The first row turns on allow_output: without it, -o is as unknown as a made-up option. 0 and
  // 65536 lie just outside the valid ports, and "-1" is taken as the port's value although it
  // looks like an option.
  const struct {
    std::vector<std::string> args;
    bool allow_output;
    const char* want;
  } bad[] = {
      {{"-o", "f"}, false, "unknown argument \"-o\""},
      {{"--bogus"}, true, "unknown argument \"--bogus\""},
      {{"--daemon-port"}, true, "--daemon-port needs a value"},
      {{"--daemon-port", "0"}, true, "invalid --daemon-port \"0\": a port from 1 to 65535"},
      {{"--daemon-port=65536"}, true, "invalid --daemon-port \"65536\": a port from 1 to 65535"},
      {{"--daemon-port", "-1"}, true, "invalid --daemon-port \"-1\": a port from 1 to 65535"},
      {{"-o", ""}, true, "-o needs a file name"},
  };
  for (const auto& c : bad) {
    auto got = ParseToolArgs(c.args, c.allow_output);
    ASSERT_FALSE(got.Ok()) << c.want;
    EXPECT_EQ(got.Err().Message(), c.want);
  }
}

}  // namespace
}  // namespace monitor
