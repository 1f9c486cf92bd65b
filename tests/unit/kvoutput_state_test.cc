/*
 * Checks how physical drive and drive group messages become the three texts of a DisplayState:
 * state, progress and status. Two tables hold the expected results, and each row is built into
 * both the Info and the Abstract message, so the paired functions must agree. The names behind the
 * states are tested as well, against the protobuf descriptors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kavroapi.pb.h"
#include "kvoutput/display_state.h"
#include "kvoutput/enum_names.h"

namespace kvoutput {

// Readable failure messages; static keeps it out of other test files' way.
static void PrintTo(const DisplayState& s, std::ostream* os) {
  *os << "{\"" << s.state << "\", \"" << s.progress << "\", \"" << s.status << "\"}";
}

namespace {

// Later underscores stay, as in UNCONFIGURED_GOOD, and a name without any is returned whole.
TEST(TransformStateTest, DropsPrefixUpToFirstUnderscore) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"DGM_RAID10", "RAID10"},
      {"PDS_UNCONFIGURED_GOOD", "UNCONFIGURED_GOOD"},
      {"_X", "X"},
      {"NONAME", "NONAME"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TransformState(c.name), c.want) << c.name;
}

struct PDCase {
  const char* label;
  // A plain int, so that numbers without a name, such as 42, can be entered too.
  int state;
  int dg_state;
  uint64_t cur, end;
  int32_t dg_id, rebuilding_dg_id;
  DisplayState want;
};

// Progress and status are filled for REBUILD alone; the online drive at 5 of 10 shows neither.
// Progress is cur / end in percent: 375 of 1000 gives 37.50%, and an end of 0 gives 0.00% instead
// of a division by zero. The group's state picks the status. RECOVERY compares the ids:
// in-progress if the drive's group is the one rebuilding, else pending. FAILED and RESCUE give
// failed, RESYNC pending. DEGRADED and the unnamed 77 give in-progress though their ids differ.
const PDCase kPDCases[] = {
    {"online", kvapi::PDS_ONLINE, kvapi::DGS_OPTIMAL, 5, 10, 0, 0, {"ONLINE", "", ""}},
    {"unconfigured", kvapi::PDS_UNCONFIGURED_GOOD, 0, 0, 0, 0, 0, {"UNCONFIGURED_GOOD", "", ""}},
    {"unknown", kvapi::PDS_UNKNOWN, 0, 0, 0, 0, 0, {"UNKNOWN", "", ""}},
    {"recovery own group",
     kvapi::PDS_REBUILD,
     kvapi::DGS_RECOVERY,
     375,
     1000,
     1,
     1,
     {"REBUILD", "37.50%", "in-progress"}},
    {"recovery other group",
     kvapi::PDS_REBUILD,
     kvapi::DGS_RECOVERY,
     375,
     1000,
     1,
     2,
     {"REBUILD", "37.50%", "pending"}},
    {"group failed",
     kvapi::PDS_REBUILD,
     kvapi::DGS_FAILED,
     1,
     3,
     1,
     1,
     {"REBUILD", "33.33%", "failed"}},
    {"group rescue",
     kvapi::PDS_REBUILD,
     kvapi::DGS_RESCUE,
     0,
     3,
     1,
     1,
     {"REBUILD", "0.00%", "failed"}},
    {"group resync",
     kvapi::PDS_REBUILD,
     kvapi::DGS_RESYNC,
     3,
     3,
     1,
     1,
     {"REBUILD", "100.00%", "pending"}},
    {"group degraded",
     kvapi::PDS_REBUILD,
     kvapi::DGS_DEGRADED,
     1,
     20,
     1,
     2,
     {"REBUILD", "5.00%", "in-progress"}},
    {"group state without name",
     kvapi::PDS_REBUILD,
     77,
     1,
     2,
     1,
     2,
     {"REBUILD", "50.00%", "in-progress"}},
    {"zero end position",
     kvapi::PDS_REBUILD,
     kvapi::DGS_RECOVERY,
     5,
     0,
     1,
     1,
     {"REBUILD", "0.00%", "in-progress"}},
    {"state without name", 42, kvapi::DGS_RECOVERY, 1, 2, 1, 1, {"42", "", ""}},
};

// A template because both messages have these setters but share no type that offers them. The sync
// pair of 1 and 4 would show as 25.00%, which no row expects, so a mix-up of positions fails the
// test.
template <class PD>
PD MakePD(const PDCase& c) {
  PD pd;
  pd.set_state(static_cast<kvapi::PhysicalDriveState>(c.state));
  pd.set_dg_state(static_cast<kvapi::DriveGroupState>(c.dg_state));
  pd.set_rebuild_cur_pos(c.cur);
  pd.set_rebuild_end_pos(c.end);
  pd.set_dg_id(c.dg_id);
  pd.set_rebuilding_dg_id(c.rebuilding_dg_id);
  // Sync positions belong to the group and must not leak into the drive's progress.
  pd.set_sync_cur_pos(1);
  pd.set_sync_end_pos(4);
  return pd;
}

TEST(PhysicalDriveStateTest, InfoAndAbstractAgree) {
  for (const auto& c : kPDCases) {
    EXPECT_EQ(GetPDIState(MakePD<kvapi::PhysicalDriveInfo>(c)), c.want) << c.label;
    EXPECT_EQ(GetPDAState(MakePD<kvapi::PhysicalDriveAbstract>(c)), c.want) << c.label;
  }
}

struct DGCase {
  const char* label;
  int state;
  bool cc_running, cc_error;
  uint64_t cur, end;
  int32_t dg_id, rebuilding_dg_id;
  DisplayState want;
};

// A running check adds (cc) to the state, a check error (!), and both together (cc!). Progress
// comes from the sync positions and is shown for RESYNC and INIT; RECOVERY has a status but no
// progress. For these three the ids decide the status: INIT at 50 of 200 with group 2 while 3 is
// rebuilding gives 25.00% and pending. A state without a name is shown as its number.
const DGCase kDGCases[] = {
    {"optimal", kvapi::DGS_OPTIMAL, false, false, 1, 2, 0, 0, {"OPTIMAL", "", ""}},
    {"check running", kvapi::DGS_OPTIMAL, true, false, 0, 0, 0, 0, {"OPTIMAL(cc)", "", ""}},
    {"check running with error",
     kvapi::DGS_OPTIMAL,
     true,
     true,
     0,
     0,
     0,
     0,
     {"OPTIMAL(cc!)", "", ""}},
    {"check error", kvapi::DGS_DEGRADED, false, true, 0, 0, 0, 0, {"DEGRADED(!)", "", ""}},
    {"partially degraded",
     kvapi::DGS_PARTIALLY_DEGRADED,
     false,
     false,
     0,
     0,
     0,
     0,
     {"PARTIALLY_DEGRADED", "", ""}},
    {"recovery own",
     kvapi::DGS_RECOVERY,
     false,
     false,
     1,
     2,
     1,
     1,
     {"RECOVERY", "", "in-progress"}},
    {"recovery other", kvapi::DGS_RECOVERY, false, false, 1, 2, 1, 0, {"RECOVERY", "", "pending"}},
    {"resync own",
     kvapi::DGS_RESYNC,
     false,
     false,
     1,
     3,
     2,
     2,
     {"RESYNC", "33.33%", "in-progress"}},
    {"init other", kvapi::DGS_INIT, false, false, 50, 200, 2, 3, {"INIT", "25.00%", "pending"}},
    {"init with check",
     kvapi::DGS_INIT,
     true,
     false,
     50,
     200,
     2,
     2,
     {"INIT(cc)", "25.00%", "in-progress"}},
    {"init zero end", kvapi::DGS_INIT, false, false, 7, 0, 2, 2, {"INIT", "0.00%", "in-progress"}},
    {"failed", kvapi::DGS_FAILED, false, false, 1, 2, 1, 1, {"FAILED", "", ""}},
    {"rescue", kvapi::DGS_RESCUE, false, false, 1, 2, 1, 1, {"RESCUE", "", ""}},
    {"state without name", 99, false, false, 1, 2, 1, 1, {"99", "", ""}},
};

template <class DG>
DG MakeDG(const DGCase& c) {
  DG dg;
  dg.set_state(static_cast<kvapi::DriveGroupState>(c.state));
  dg.set_cc_running(c.cc_running);
  dg.set_cc_error(c.cc_error);
  dg.set_sync_cur_pos(c.cur);
  dg.set_sync_end_pos(c.end);
  dg.set_dg_id(c.dg_id);
  dg.set_rebuilding_dg_id(c.rebuilding_dg_id);
  return dg;
}

TEST(DriveGroupStateTest, InfoAndAbstractAgree) {
  for (const auto& c : kDGCases) {
    EXPECT_EQ(GetDGIState(MakeDG<kvapi::DriveGroupInfo>(c)), c.want) << c.label;
    EXPECT_EQ(GetDGAState(MakeDG<kvapi::DriveGroupAbstract>(c)), c.want) << c.label;
  }
}

// The tables stand in for the descriptor lookups: every value the protocol
// names, and a few it does not, must answer the same.
TEST(EnumNamesTest, MatchTheProtocolDescriptors) {
  // Starts below zero and runs to 39 to take in numbers without a name. For those protobuf's _Name
  // functions return an empty string, and the tables must too.
  for (int v = -2; v < 40; ++v) {
    EXPECT_EQ(PhysicalDriveStateName(v), kvapi::PhysicalDriveState_Name(v)) << v;
    EXPECT_EQ(DriveGroupStateName(v), kvapi::DriveGroupState_Name(v)) << v;
    EXPECT_EQ(DriveGroupModeName(v), kvapi::DriveGroupMode_Name(v)) << v;
  }
}

}  // namespace
}  // namespace kvoutput
