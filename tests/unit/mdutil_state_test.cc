/*
 * Tests how the state of MD arrays, drives and drive groups is worked out, using a made-up host
 * instead of real devices. HostTree lays out sysfs files, device links and the answers of a fake
 * mdadm, which the fixture makes the library find through KAVRO_HOST_ROOT and PATH. GetMDInfo
 * combines mdadm's key-value output with sysfs state, progress and size; the drive and group
 * states build on the NVMe lookup and the arrays' member states. Table tests rebuild the relevant
 * trees before a row, since files left by an earlier row would change the result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "../fixtures/md/md_fixture.h"
#include "mdutil/mdutil.h"

namespace mdutil {
namespace {

using mdfixture::Array;
using mdfixture::HostTree;
using mdfixture::Member;

// The fake mdadm directory comes first in PATH, so it wins over an installed mdadm, while ordinary
// tools are still found behind it. dir_ is declared first because the other members are built from
// its path.
class MDStateTest : public testing::Test {
 protected:
  MDStateTest()
      : root_env_("KAVRO_HOST_ROOT", dir_.Path()),
        path_env_("PATH", mdfixture::FakeMdadmBinDir() + ":/usr/bin:/bin"),
        tree_(dir_.Path()) {}

  mdfixture::TempDir dir_;
  mdfixture::ScopedEnv root_env_;
  mdfixture::ScopedEnv path_env_;
  HostTree tree_;
};

TEST_F(MDStateTest, GetMDInfoReadsMdadmAndSysfs) {
  // The four slots cover a healthy member, an empty slot, a spare with a numeric recovery_start
  // and a faulty disk. The text on standard error would turn the level into "bogus" and the count
  // into 9 if the two output streams were merged.
  tree_.AddArray(Array{
      .name = "md127",
      .uuid = "3aaa0122:29827cfa:5331ad66:ca767371",
      .slots = {Member{"nvme0n1p1", "in_sync"}, std::nullopt, Member{"nvme1n1", "spare", "1024"},
                Member{"sda1", "faulty"}},
      .array_state = "active",
      .degraded = "1",
      .sync_completed = "1234 / 5000",
      .size_sectors = 4096,
      // Warnings on standard error must not be read as keys.
      .mdadm_stderr = "MD_LEVEL=bogus\nMD_DEVICES=9\n",
  });
  auto md = GetMDInfo("/dev/md127");
  ASSERT_TRUE(md.Ok()) << md.Err().Message();
  EXPECT_EQ(md->name, "host:0");
  EXPECT_EQ(md->metadata, "1.2");
  EXPECT_EQ(md->uuid, "3aaa0122:29827cfa:5331ad66:ca767371");
  EXPECT_EQ(md->level, "raid1");
  EXPECT_EQ(md->nr_devices, 4);
  // Keyed by slot number, with the partition path as mdadm gives it. The empty slot 1 keeps an
  // entry with empty text, so the map has as many entries as nr_devices.
  EXPECT_EQ(md->devices,
            (std::map<uint32_t, std::string>{
                {0, "/dev/nvme0n1p1"}, {1, ""}, {2, "/dev/nvme1n1"}, {3, "/dev/sda1"}}));
  // Keyed by device with the NVMe partition suffix cut off: /dev/nvme0n1p1 becomes /dev/nvme0n1,
  // while /dev/sda1 keeps its digit. Empty slots have no entry here.
  EXPECT_EQ(md->device_state, (std::map<std::string, std::string>{
                                  {"/dev/nvme0n1", "in_sync"},
                                  {"/dev/nvme1n1", "rebuild"},  // recovery_start is a number
                                  {"/dev/sda1", "faulty"}}));
  EXPECT_EQ(md->state, "REBUILD");
  EXPECT_EQ(md->sync_pos, 1234u);
  // 1234 of 5000 sectors is 24.68 percent.
  EXPECT_DOUBLE_EQ(md->sync_status, 24.68);
  // The sysfs size counts sectors of 512 bytes, so 4096 sectors make 2097152 bytes.
  EXPECT_EQ(md->capacity, 4096u * 512u);
  // Also shows that mdadm runs just once for a query.
  EXPECT_EQ(tree_.MdadmCalls(), std::vector<std::string>{"--misc --query --detail -Y /dev/md127"});
}

// Each row alters a healthy array with two members. Progress is reported only in the rebuild
// state, so "10 / 20" leaves sync_pos at 0 for an inactive or an undegraded array. A device count
// that is missing or does not read becomes 0 and is not an error.
TEST_F(MDStateTest, GetMDInfoStatesAndOddAnswers) {
  const struct {
    const char* label;
    std::function<void(Array&)> change;
    const char* state;
    int64_t nr_devices;
    uint64_t sync_pos;
  } cases[] = {
      {"optimal", [](Array&) {}, "OPTIMAL", 2, 0},
      {"inactive whatever degraded says",
       [](Array& a) {
         a.array_state = "inactive";
         a.degraded = "1";
         a.sync_completed = "10 / 20";
       },
       "OFFLINE", 2, 0},
      {"degraded", [](Array& a) { a.degraded = "1"; }, "DEGRADED", 2, 0},
      {"pending",
       [](Array& a) {
         a.degraded = "1";
         a.sync_completed = "delayed";
       },
       "REBUILD (pending)", 2, 0},
      {"progress only while rebuilding", [](Array& a) { a.sync_completed = "10 / 20"; }, "OPTIMAL",
       2, 0},
      {"device count does not read", [](Array& a) { a.mdadm_devices = "2x"; }, "OPTIMAL", 0, 0},
      {"no device count", [](Array& a) { a.mdadm_devices = ""; }, "OPTIMAL", 0, 0},
      {"largest device count MD allows", [](Array& a) { a.mdadm_devices = "1920"; }, "OPTIMAL",
       1920, 0},
  };
  for (const auto& c : cases) {
    tree_.Remove("/sys");
    Array a{.uuid = "u1", .slots = {Member{"nvme0n1p1"}, Member{"nvme1n1p1"}}};
    c.change(a);
    tree_.AddArray(a);
    auto md = GetMDInfo("/dev/md127");
    ASSERT_TRUE(md.Ok()) << c.label << ": " << md.Err().Message();
    EXPECT_EQ(md->state, c.state) << c.label;
    EXPECT_EQ(md->nr_devices, c.nr_devices) << c.label;
    // The map is filled by the reported count, not by the members present: 1920 gives 1920 entries
    // although the array has two members, and "2x" gives none.
    EXPECT_EQ(md->devices.size(), static_cast<size_t>(c.nr_devices)) << c.label;
    EXPECT_EQ(md->sync_pos, c.sync_pos) << c.label;
  }
}

// Failures of mdadm and impossible device counts share one message and carry no code; only a
// missing size file has its own. The count 1921 is one above the largest value accepted in the
// previous test.
TEST_F(MDStateTest, GetMDInfoFailures) {
  const struct {
    const char* label;
    std::function<void(HostTree&)> setup;
    std::string path;
    std::string want;
  } cases[] = {
      {"mdadm fails", [](HostTree& t) { t.AddArray({.name = "md1", .mdadm_knows = false}); },
       "/dev/md1", "failed to get MD info"},
      {"mdadm exits with failure after output",
       [](HostTree& t) {
         t.AddArray({.name = "md1"});
         t.WriteFile("/fake-mdadm/md1.status", "1");
       },
       "/dev/md1", "failed to get MD info"},
      // Counts past what MD allows are not looped over (2^63-1 once hung).
      {"device count past MD's limit",
       [](HostTree& t) { t.AddArray({.name = "md1", .mdadm_devices = "1921"}); }, "/dev/md1",
       "failed to get MD info"},
      {"device count 2^63-1",
       [](HostTree& t) { t.AddArray({.name = "md1", .mdadm_devices = "9223372036854775807"}); },
       "/dev/md1", "failed to get MD info"},
      {"negative device count",
       [](HostTree& t) { t.AddArray({.name = "md1", .mdadm_devices = "-1"}); }, "/dev/md1",
       "failed to get MD info"},
      {"no size file",
       [](HostTree& t) {
         t.AddArray({.name = "md1"});
         t.Remove("/sys/devices/virtual/block/md1/size");
       },
       "/dev/md1", "failed to get MD size"},
  };
  for (const auto& c : cases) {
    // Both trees must go, or the failing exit status planted for md1 by one row would make later
    // rows fail for the wrong reason.
    tree_.Remove("/sys");
    tree_.Remove("/fake-mdadm");
    c.setup(tree_);
    auto md = GetMDInfo(c.path);
    ASSERT_FALSE(md.Ok()) << c.label;
    EXPECT_FALSE(md.Err().HasCode()) << c.label;
    EXPECT_EQ(md.Err().Message(), c.want) << c.label;
  }

  // The array is set up completely, so the missing mdadm program is the only cause left for the
  // failure. The inner PATH replaces the fixture's until the end of the test.
  tree_.AddArray({.name = "md1"});
  mdfixture::ScopedEnv no_mdadm("PATH", dir_.Path() + "/nowhere");
  auto md = GetMDInfo("/dev/md1");
  ASSERT_FALSE(md.Ok());
  EXPECT_EQ(md.Err().Message(), "failed to get MD info");
}

TEST_F(MDStateTest, GetMDInfoByUUIDFollowsTheLink) {
  // The UUID is resolved to md126 through the array's by-id link, and the recorded mdadm call
  // proves which device was queried. A UUID without a link fails earlier, with a message of its
  // own.
  tree_.AddArray({.name = "md126", .uuid = "u-126", .slots = {Member{"nvme0n1p1"}}});
  auto md = GetMDInfoByUUID("u-126");
  ASSERT_TRUE(md.Ok()) << md.Err().Message();
  EXPECT_EQ(md->uuid, "u-126");
  EXPECT_EQ(tree_.MdadmCalls(), std::vector<std::string>{"--misc --query --detail -Y /dev/md126"});

  auto missing = GetMDInfoByUUID("u-999");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "failed to get MD id");
}

TEST_F(MDStateTest, GetNvmeDevicePathFirstNamespaceInNameOrder) {
  // nqn.a is added to nvme2n1 before nvme0n1, so returning the first device created would give the
  // wrong answer.
  tree_.AddNvme("nvme2n1", "nqn.a");
  tree_.AddNvme("nvme0n1p1", "nqn.b");  // partition: never a match
  tree_.AddNvme("nvme0c0n1", "nqn.b");  // controller path: never a match
  tree_.AddNvme("nvme1n1", "nqn.b");
  tree_.AddNvme("nvme0n1", "nqn.a");
  tree_.AddNvme("nvme9n1", "nqn.c");
  tree_.AddNvme("nvme10n1", "nqn.c");  // sorts before nvme9n1 by name
  tree_.AddNvme("sda", "nqn.d");
  // The lookup has to step over a device without an NQN. A search for an absent NQN such as nqn.d
  // must still end in "not found" and not in a read error.
  tree_.WriteFile("/sys/block/nvme3n1/size", "1");  // no subsysnqn
  const struct {
    // A null want marks a row where the lookup must fail.
    const char *nqn, *want;
  } cases[] = {
      {"nqn.a", "/dev/nvme0n1"},
      {"nqn.b", "/dev/nvme1n1"},
      {"nqn.c", "/dev/nvme10n1"},
      {"nqn.d", nullptr},
      {" nqn.a", nullptr},  // the NQN is compared exactly
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto path = GetNvmeDevicePath(c.nqn);
    if (c.want) {
      ASSERT_TRUE(path.Ok()) << c.nqn << ": " << path.Err().Message();
      EXPECT_EQ(*path, c.want) << c.nqn;
    } else {
      ASSERT_FALSE(path.Ok()) << c.nqn;
      EXPECT_EQ(path.Err().Message(), std::string("subnqn ") + c.nqn + " not found");
    }
  }

  // With the whole directory gone the error names the failed open, which keeps an unreadable host
  // apart from an NQN that is absent.
  tree_.Remove("/sys/block");
  auto none = GetNvmeDevicePath("nqn.a");
  ASSERT_FALSE(none.Ok());
  EXPECT_EQ(none.Err().Message(),
            "open " + tree_.Path("/sys/block") + ": no such file or directory");
}

// A DG of three NVMe members over one or two arrays, each member's first
// partition in the arrays; each case changes the host and expects the PD
// states (in member order) and the DG state.
TEST_F(MDStateTest, PDAndDGStates) {
  // The index ties everything together: nqns[i] belongs to device nvme<i>n1, to slot i of the
  // array and to PD 32 + i.
  const std::vector<std::string> nqns = {"nqn.m0", "nqn.m1", "nqn.m2"};
  // Builds the healthy array that rows copy and then damage in one or more slots.
  auto base_array = [](const std::string& name, const std::string& uuid) {
    return Array{.name = name,
                 .uuid = uuid,
                 .level = "raid5",
                 .slots = {Member{"nvme0n1p1"}, Member{"nvme1n1p1"}, Member{"nvme2n1p1"}}};
  };
  const struct {
    const char* label;
    std::function<void(HostTree&, kvapi::MDDriveGroup&)> change;
    std::vector<std::string> pd_states;
    // Taken together, the rows give this order: a rebuilding member makes the group REBUILD
    // whatever the others are, all members online make it OPTIMAL, all members missing make it
    // OFFLINE, and other mixtures make it DEGRADED.
    const char* dg_state;
  } cases[] = {
      {"all in sync",
       [](HostTree&, kvapi::MDDriveGroup&) {},
       {"ONLINE", "ONLINE", "ONLINE"},
       "OPTIMAL"},
      {"one device gone",
       [](HostTree& t, kvapi::MDDriveGroup&) { t.Remove("/sys/block/nvme2n1"); },
       {"ONLINE", "ONLINE", "MISSING"},
       "DEGRADED"},
      {"all devices gone",
       [](HostTree& t, kvapi::MDDriveGroup&) {
         for (auto n : {"nvme0n1", "nvme1n1", "nvme2n1"}) t.Remove(std::string("/sys/block/") + n);
       },
       {"MISSING", "MISSING", "MISSING"},
       "OFFLINE"},
      {"recovering member",
       [&](HostTree& t, kvapi::MDDriveGroup&) {
         Array a = base_array("md127", "u1");
         // A number in recovery_start turns a member that is otherwise in sync into REBUILD; the
         // next row shows that "0" counts as a number too.
         a.slots[1]->recovery_start = "2048";
         t.AddArray(a);
       },
       {"ONLINE", "REBUILD", "ONLINE"},
       "REBUILD"},
      {"rebuild outweighs failures",
       [&](HostTree& t, kvapi::MDDriveGroup&) {
         Array a = base_array("md127", "u1");
         a.slots[0]->recovery_start = "0";
         a.slots[1]->state = "faulty";
         a.slots[2]->state = "faulty";
         t.AddArray(a);
       },
       {"REBUILD", "FAILED", "FAILED"},
       "REBUILD"},
      {"two-word member state",
       [&](HostTree& t, kvapi::MDDriveGroup&) {
         Array a = base_array("md127", "u1");
         // Member states are matched as whole texts, so this combination is UNKNOWN although both
         // of its words describe a working disk.
         a.slots[2]->state = "in_sync,write_mostly";
         t.AddArray(a);
       },
       {"ONLINE", "ONLINE", "UNKNOWN"},
       "DEGRADED"},
      {"member not in the array",
       [&](HostTree& t, kvapi::MDDriveGroup&) {
         Array a = base_array("md127", "u1");
         a.slots[0] = std::nullopt;
         // The base array is already on disk at this point. Its sysfs directory is removed first
         // so that the entry of the dropped member does not stay behind. The device still exists,
         // so its drive is OFFLINE and not MISSING.
         t.Remove("/sys/devices/virtual/block/md127");
         t.AddArray(a);
       },
       {"OFFLINE", "ONLINE", "ONLINE"},
       "DEGRADED"},
      {"array link gone",
       [](HostTree& t, kvapi::MDDriveGroup&) { t.Remove("/dev/disk/by-id/md-uuid-u1"); },
       {"MISSING", "MISSING", "MISSING"},
       "OFFLINE"},
      {"second array: first non-online state counts",
       [&](HostTree& t, kvapi::MDDriveGroup& dg) {
         // In the first array all three drives are online, so their results come from this one:
         // spare gives HOTSPARE, blocked gives FAILED and writemostly still counts as ONLINE.
         Array b = base_array("md126", "u2");
         b.slots[0]->state = "spare";
         b.slots[1]->state = "blocked";
         b.slots[2]->state = "writemostly";
         t.AddArray(b);
         auto& vd = (*dg.mutable_vds())[1];
         vd.set_id(1);
         vd.set_md_uuid("u2");
       },
       {"HOTSPARE", "FAILED", "ONLINE"},
       "DEGRADED"},
      {"no VDs",
       [](HostTree&, kvapi::MDDriveGroup& dg) { dg.mutable_vds()->clear(); },
       {"ONLINE", "ONLINE", "ONLINE"},
       "OPTIMAL"},
      {"member NQNs with blanks",
       [](HostTree&, kvapi::MDDriveGroup& dg) {
         // Appending in place trips GCC 12's false -Wrestrict here.
         // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
         for (auto& [id, nqn] : *dg.mutable_pds()) nqn = " " + nqn + "\n";
       },
       {"ONLINE", "ONLINE", "ONLINE"},
       "OPTIMAL"},
  };
  for (const auto& c : cases) {
    tree_.Remove("/sys");
    tree_.Remove("/dev");
    tree_.Remove("/fake-mdadm");
    for (int i = 0; i < 3; ++i) tree_.AddNvme("nvme" + std::to_string(i) + "n1", nqns[i]);
    // The arrays contain partitions such as nvme0n1p1 while the drives are found as nvme0n1, so
    // the states match only after the suffix is cut.
    tree_.AddArray(base_array("md127", "u1"));
    kvapi::MDDriveGroup dg;
    dg.set_id(4);
    for (int i = 0; i < 3; ++i) (*dg.mutable_pds())[32 + i] = nqns[i];
    auto& vd = (*dg.mutable_vds())[0];
    vd.set_md_uuid("u1");
    // Runs last, because a row may remove or replace parts of the finished host or edit the
    // finished group.
    c.change(tree_, dg);

    std::vector<std::string> got;
    got.reserve(nqns.size());
    // The NQNs passed here have no blanks, even in the row that adds some to the group. That row
    // therefore needs GetDGState to strip them itself: GetNvmeDevicePath compares exactly, and
    // unstripped members would all look missing.
    for (const auto& nqn : nqns) got.push_back(GetPDState(dg, nqn));
    EXPECT_EQ(got, c.pd_states) << c.label;
    EXPECT_EQ(GetDGState(dg), c.dg_state) << c.label;
  }

  // With no members, "all online" and "all missing" are both true in the empty sense; the result
  // has to be OPTIMAL.
  kvapi::MDDriveGroup empty;
  EXPECT_EQ(GetDGState(empty), "OPTIMAL");
}

}  // namespace
}  // namespace mdutil
