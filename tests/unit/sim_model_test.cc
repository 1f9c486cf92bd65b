// The simulator's model: PDs, DGs, VDs, failure, rebuild and refusals, on a
// fake clock.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "sim/common/rules.h"
#include "sim/events/catalogue.h"
#include "sim_model_testing.h"

namespace sim {
namespace {

using testing::CreateDg;
using testing::CreatePds;
using testing::CreateVd;
using testing::DescribeDg;
using testing::DescribePd;
using testing::EditDg;
using testing::EditPd;
using testing::TestModel;

bool Contains(const std::vector<uint64_t>& v, uint64_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// A fresh model holds bare NVMe drives; a PD exists once a client makes one from a drive, which is
// why the drives are free and the PD list is empty here.
TEST(SimModel, StartsWithDrivesAndNoPds) {
  TestModel t;
  ASSERT_FALSE(t.start_error) << t.start_error.Message();
  kvapi::NVMeDriveListReply drives;
  ASSERT_TRUE(t.model->drive_methods().NVMeList({}, &drives).ok());
  ASSERT_EQ(drives.nvme_drives_size(), 8);
  EXPECT_EQ(drives.nvme_drives(3).dev_path(), "/dev/nvme3n1");
  EXPECT_FALSE(drives.nvme_drives(3).binded());
  EXPECT_EQ(drives.nvme_drives(3).model().size(), 40u);  // blank-padded as NVMe reports it
  kvapi::PhysicalDriveListRequest req;
  req.set_dg_id(-1);
  req.set_all(true);
  kvapi::PhysicalDriveListReply pds;
  ASSERT_TRUE(t.model->drive_methods().List(req, &pds).ok());
  EXPECT_EQ(pds.physical_drives_size(), 0);
  EXPECT_TRUE(Contains(testing::EventTypes(*t.model), kEvServiceStarted));
}

// The call itself succeeds even when single devices fail; their outcome is in the per-device
// entries, which follow the order of the request.
TEST(SimModel, PhysicalDriveCreateResultsPerDevice) {
  TestModel t;
  kvapi::PhysicalDriveCreateRequest req;
  // Three spellings of a device are accepted: the namespace path, the controller path and the NQN.
  // The last two entries are a device that does not exist and a repeat of the first.
  for (const char* name :
       {"/dev/nvme0n1", "/dev/nvme1", "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM000002",
        "/dev/nvme9n1", "/dev/nvme0n1"}) {
    req.add_nvme_devs(name);
    req.add_pd_ids(-1);
  }
  kvapi::PhysicalDriveCreateReply reply;
  ASSERT_TRUE(t.model->drive_methods().Create(req, &reply).ok());
  ASSERT_EQ(reply.pds_size(), 5);
  EXPECT_EQ(reply.pds(0).code(), 0);
  EXPECT_EQ(reply.pds(0).pd_id(), 0);
  EXPECT_EQ(reply.pds(0).reqname(), "/dev/nvme0n1");
  EXPECT_EQ(reply.pds(0).guid(), "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM000000");
  EXPECT_EQ(reply.pds(1).pd_id(), 1);  // the controller path names its namespace 1
  EXPECT_EQ(reply.pds(2).pd_id(), 2);
  EXPECT_EQ(reply.pds(3).code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(reply.pds(3).error_message(), "Device /dev/nvme9n1 not found");
  // Devices are handled in order, so the first entry has already taken nvme0n1 when the fifth
  // names it again.
  EXPECT_EQ(reply.pds(4).code(), grpc::StatusCode::ALREADY_EXISTS);

  kvapi::NVMeDriveListPathReply paths;
  t.model->drive_methods().NVMePaths({}, &paths);
  // Three of the 8 drives now carry a PD and drop out of this list, so it begins at nvme3n1.
  EXPECT_EQ(paths.nvme_paths_size(), 5);
  EXPECT_EQ(paths.nvme_paths(0), "/dev/nvme3n1");

  kvapi::PhysicalDriveInfo pd = DescribePd(*t.model, 1);
  EXPECT_EQ(pd.state(), kvapi::PDS_UNCONFIGURED_GOOD);
  EXPECT_EQ(pd.dg_id(), -1);
  EXPECT_EQ(pd.devpath(), "/dev/nvme1n1");
  // sector_num counts 512-byte sectors, unlike the DG and VD sizes below, which count 4096-byte
  // blocks.
  EXPECT_EQ(pd.sector_num(), kDefaultDriveCapacity / 512);
  EXPECT_TRUE(pd.has_smart_log());
}

TEST(SimModel, SmartLogHasACounterAbove64Bits) {
  TestModel t;
  CreatePds(*t.model, 0, 2);
  // The NVMe data-unit counters are 128 bits wide and come as a high and a low half. A nonzero
  // high half exposes clients that read the low half alone.
  EXPECT_GT(DescribePd(*t.model, 0).smart_log().data_units_read_high(), 0u);
  EXPECT_GT(DescribePd(*t.model, 0).smart_log().temperature(), 20u);
}

TEST(SimModel, RestrictedSizeAndRequestedIds) {
  TestModel t;
  kvapi::PhysicalDriveCreateRequest req;
  req.add_nvme_devs("/dev/nvme4n1");
  req.add_pd_ids(17);
  // 200 MiB is 209715200 bytes, which gives 409600 sectors of 512 bytes.
  req.set_restricted_size(200ULL << 20);
  kvapi::PhysicalDriveCreateReply reply;
  ASSERT_TRUE(t.model->drive_methods().Create(req, &reply).ok());
  ASSERT_EQ(reply.pds(0).code(), 0);
  EXPECT_EQ(reply.pds(0).pd_id(), 17);
  EXPECT_EQ(DescribePd(*t.model, 17).sector_num(), (200ULL << 20) / 512);

  // A size too small fails the whole call. The device is already taken by now, but that would come
  // back as a device entry in a successful call.
  req.set_restricted_size(1000);  // below 100 MiB
  EXPECT_EQ(t.model->drive_methods().Create(req, &reply).error_code(),
            grpc::StatusCode::INVALID_ARGUMENT);
}

// Walks one RAID5 group through its states: INIT, OPTIMAL, DEGRADED, RECOVERY and OPTIMAL again.
// The clock is fake, so progress depends on the Advance calls alone.
TEST(SimModel, Raid5LifecycleInitFailRebuild) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 4);
  int dg = -1;
  ASSERT_TRUE(
      CreateDg(*t.model, kvapi::DGM_RAID5, {pds[0], pds[1], pds[2]}, kvapi::DGIT_BACKGROUND, &dg)
          .ok());
  EXPECT_EQ(dg, 0);
  kvapi::DriveGroupInfo info = DescribeDg(*t.model, dg);
  EXPECT_EQ(info.state(), kvapi::DGS_INIT);
  EXPECT_EQ(info.rebuilding_dg_id(), dg);  // its initialisation runs now
  uint64_t member = UsableBlocks(kDefaultDriveCapacity, 0);
  // One member's worth of space goes to parity, so 3 members hold the data of 2.
  EXPECT_EQ(info.block_num(), 2 * member);
  EXPECT_EQ(info.pd_ids_size(), 3);
  // member counts 4096-byte blocks and sync positions count 512-byte sectors, hence the factor 8.
  EXPECT_EQ(info.sync_end_pos(), member * 8);

  // Background initialisation is usable: a VD can be created at once.
  int vd = -1;
  ASSERT_TRUE(CreateVd(*t.model, dg, 100ULL << 30, &vd).ok());
  EXPECT_EQ(vd, 0);

  t.clock.Advance(10);
  info = DescribeDg(*t.model, dg);
  EXPECT_EQ(info.state(), kvapi::DGS_INIT);
  EXPECT_GT(info.sync_cur_pos(), 0u);
  EXPECT_LT(info.sync_cur_pos(), info.sync_end_pos());
  t.clock.Advance(60);
  info = DescribeDg(*t.model, dg);
  EXPECT_EQ(info.state(), kvapi::DGS_OPTIMAL);
  EXPECT_EQ(info.rebuilding_dg_id(), -1);

  // A member goes offline: degraded.
  ASSERT_TRUE(EditPd(*t.model, pds[1], "marker", "offline").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_DEGRADED);
  EXPECT_EQ(DescribePd(*t.model, pds[1]).state(), kvapi::PDS_OFFLINE);

  // Back online: rebuild progresses and ends in OPTIMAL.
  ASSERT_TRUE(EditPd(*t.model, pds[1], "marker", "online").ok());
  kvapi::PhysicalDriveInfo pd = DescribePd(*t.model, pds[1]);
  EXPECT_EQ(pd.state(), kvapi::PDS_REBUILD);
  EXPECT_EQ(pd.rebuilding_dg_id(), dg);
  EXPECT_EQ(pd.rebuild_end_pos(), member * 8);
  // The returned member has to be rebuilt first, so the group goes to RECOVERY and not straight to
  // OPTIMAL.
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_RECOVERY);
  t.clock.Advance(20);
  pd = DescribePd(*t.model, pds[1]);
  EXPECT_EQ(pd.state(), kvapi::PDS_REBUILD);
  EXPECT_GT(pd.rebuild_cur_pos(), 0u);
  EXPECT_LT(pd.rebuild_cur_pos(), pd.rebuild_end_pos());
  t.clock.Advance(60);
  EXPECT_EQ(DescribePd(*t.model, pds[1]).state(), kvapi::PDS_ONLINE);
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);

  // Presence is checked here, not order or number, so the list follows the steps of the test but
  // does not pin them.
  std::vector<uint64_t> types = testing::EventTypes(*t.model);
  for (uint64_t code :
       {kEvDgCreated, kEvDgInitStarted, kEvDgInitDone, kEvVdCreated, kEvPdOffline, kEvDgDegraded,
        kEvPdOnline, kEvDgRebuildStarted, kEvPdRebuildDone, kEvDgRebuildDone, kEvDgOptimal}) {
    EXPECT_TRUE(Contains(types, code)) << code;
  }
}

// Nothing asks the model for its state during the long jump, so the completion has to be worked
// out afterwards. Its event must carry the time the rebuild ended, not the time someone looked.
TEST(SimModel, RebuildCompletionIsStampedWhenItHappened) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 3);
  int dg = -1;
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID5, pds, kvapi::DGIT_FORCE_CLEAN, &dg).ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);
  ASSERT_TRUE(EditPd(*t.model, pds[0], "marker", "bad").ok());
  EXPECT_EQ(DescribePd(*t.model, pds[0]).state(), kvapi::PDS_FAILED);
  ASSERT_TRUE(EditPd(*t.model, pds[0], "marker", "good").ok());
  // Taken after the marker goes to good, since that edit starts the rebuild.
  double start = t.clock.Now();
  t.clock.Advance(3600);  // long after the rebuild ended
  uint64_t done_epoch = 0;
  for (const Event& e : t.model->AllEvents()) {
    if (e.type == kEvDgRebuildDone) done_epoch = e.epoch;
  }
  // Bytes of one member divided by the rebuild rate give the seconds needed. The 2-second
  // tolerance takes in stamps held in whole seconds.
  double expected =
      static_cast<double>(UsableBlocks(kDefaultDriveCapacity, 0) * kBlock) / kRebuildRateNormal;
  EXPECT_NEAR(static_cast<double>(done_epoch), start + expected, 2.0);
}

TEST(SimModel, TimeScaleZeroFreezesAndLargeFinishesAtOnce) {
  {
    // The second argument scales time: with 0 even a million fake seconds bring no progress.
    TestModel t(testing::MemoryOptions(4, 0.0));
    std::vector<int> pds = CreatePds(*t.model, 0, 3);
    int dg = -1;
    ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID5, pds, kvapi::DGIT_DEFAULT, &dg).ok());
    t.clock.Advance(1e6);
    kvapi::DriveGroupInfo info = DescribeDg(*t.model, dg);
    EXPECT_EQ(info.state(), kvapi::DGS_INIT);
    EXPECT_EQ(info.sync_cur_pos(), 0u);
  }
  {
    TestModel t(testing::MemoryOptions(4, 1e9));
    std::vector<int> pds = CreatePds(*t.model, 0, 3);
    int dg = -1;
    ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID5, pds, kvapi::DGIT_DEFAULT, &dg).ok());
    // 0.001 seconds at a scale of 1e9 count as 1000000 seconds of work.
    t.clock.Advance(0.001);
    EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);
  }
}

// Both groups need a rebuild, but the model runs one at a time, here the one whose member came
// back first. rebuilding_dg_id names the group being worked on, so asking about the waiting group
// returns the other one's ID.
TEST(SimModel, OneRebuildAtATimeOthersPending) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 6);
  int a = -1, b = -1;
  ASSERT_TRUE(
      CreateDg(*t.model, kvapi::DGM_RAID1, {pds[0], pds[1]}, kvapi::DGIT_FORCE_CLEAN, &a).ok());
  ASSERT_TRUE(
      CreateDg(*t.model, kvapi::DGM_RAID1, {pds[2], pds[3]}, kvapi::DGIT_FORCE_CLEAN, &b).ok());
  ASSERT_TRUE(EditPd(*t.model, pds[1], "marker", "offline").ok());
  ASSERT_TRUE(EditPd(*t.model, pds[3], "marker", "offline").ok());
  ASSERT_TRUE(EditPd(*t.model, pds[1], "marker", "online").ok());
  ASSERT_TRUE(EditPd(*t.model, pds[3], "marker", "online").ok());
  EXPECT_EQ(DescribeDg(*t.model, a).rebuilding_dg_id(), a);
  EXPECT_EQ(DescribeDg(*t.model, b).state(), kvapi::DGS_RECOVERY);
  EXPECT_EQ(DescribeDg(*t.model, b).rebuilding_dg_id(), a);  // b is pending
  // 45 seconds are enough for one rebuild and too few for two, so a is done while b has started.
  t.clock.Advance(45);
  EXPECT_EQ(DescribeDg(*t.model, a).state(), kvapi::DGS_OPTIMAL);
  EXPECT_EQ(DescribeDg(*t.model, b).rebuilding_dg_id(), b);
  t.clock.Advance(45);
  EXPECT_EQ(DescribeDg(*t.model, b).state(), kvapi::DGS_OPTIMAL);
}

// RAID0 has no redundancy. One missing member fails the group at once, and there is nothing to
// rebuild from, so its return makes the group OPTIMAL with no RECOVERY in between.
TEST(SimModel, Raid0FailsAndRecoversWithoutRebuild) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 2);
  int dg = -1;
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID0, pds, kvapi::DGIT_DEFAULT, &dg).ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);  // nothing to initialise
  EXPECT_EQ(DescribeDg(*t.model, dg).block_num(), 2 * UsableBlocks(kDefaultDriveCapacity, 0));
  ASSERT_TRUE(EditPd(*t.model, pds[0], "marker", "offline").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_FAILED);
  ASSERT_TRUE(EditPd(*t.model, pds[0], "marker", "online").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);
}

// RAID6 survives the loss of two members, so the 5-member group passes through one state per loss:
// PARTIALLY_DEGRADED after one, DEGRADED after two, FAILED after three.
TEST(SimModel, Raid6PartiallyDegradedThenDegraded) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 5);
  int dg = -1;
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID6, pds, kvapi::DGIT_FORCE_CLEAN, &dg).ok());
  ASSERT_TRUE(EditPd(*t.model, pds[0], "marker", "bad").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_PARTIALLY_DEGRADED);
  ASSERT_TRUE(EditPd(*t.model, pds[1], "marker", "bad").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_DEGRADED);
  ASSERT_TRUE(EditPd(*t.model, pds[2], "marker", "bad").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_FAILED);
  // Rescue mode and forced online.
  ASSERT_TRUE(EditDg(*t.model, dg, "rescue_mode", "on").ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_RESCUE);
  EXPECT_TRUE(DescribeDg(*t.model, dg).is_rescue_mode_enabled());
  ASSERT_TRUE(EditDg(*t.model, dg, "marker", "forced_online").ok());
  // Forcing the group online puts it back to work despite the three bad members, but a resync has
  // to run before it is OPTIMAL.
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_RESYNC);
  t.clock.Advance(100);
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);
}

TEST(SimModel, HotSpareTakesOverAndRebuilds) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 4);
  int dg = -1;
  ASSERT_TRUE(
      CreateDg(*t.model, kvapi::DGM_RAID5, {pds[0], pds[1], pds[2]}, kvapi::DGIT_FORCE_CLEAN, &dg)
          .ok());
  // A spare is bound to groups by ID, here DG 0, and the attribute reads back as DG0.
  ASSERT_TRUE(EditPd(*t.model, pds[3], "hotspare", "0").ok());
  EXPECT_EQ(DescribePd(*t.model, pds[3]).state(), kvapi::PDS_HOTSPARE);
  EXPECT_EQ(DescribePd(*t.model, pds[3]).attrs().at("hotspare"), "DG0");
  // The spare steps in without a further request, so the group is found in RECOVERY and not
  // DEGRADED.
  ASSERT_TRUE(EditPd(*t.model, pds[1], "marker", "bad").ok());
  kvapi::DriveGroupInfo info = DescribeDg(*t.model, dg);
  EXPECT_EQ(info.state(), kvapi::DGS_RECOVERY);
  ASSERT_EQ(info.pd_ids_size(), 3);
  EXPECT_EQ(info.pd_ids(1), pds[3]);  // the spare took position 1
  // The bad drive has left the group, hence UNCONFIGURED_BAD; a member that goes bad with no spare
  // at hand shows PDS_FAILED instead.
  EXPECT_EQ(DescribePd(*t.model, pds[1]).state(), kvapi::PDS_UNCONFIGURED_BAD);
  EXPECT_EQ(DescribePd(*t.model, pds[3]).state(), kvapi::PDS_REBUILD);
  t.clock.Advance(60);
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);
  EXPECT_TRUE(Contains(testing::EventTypes(*t.model), kEvPdHotspareTakeover));
}

TEST(SimModel, ReplaceTakesThePlaceAndRebuilds) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 3);
  int dg = -1;
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID5, pds, kvapi::DGIT_FORCE_CLEAN, &dg).ok());
  kvapi::PhysicalDriveReplaceRequest req;
  req.set_old_pd(pds[2]);
  req.set_new_dev_id("/dev/nvme5n1");
  ASSERT_TRUE(t.model->drive_methods().Replace(req, testing::Discard()).ok());
  // The PD keeps its ID and its place in the group; the device behind it changes, and its data has
  // to be rebuilt.
  kvapi::PhysicalDriveInfo pd = DescribePd(*t.model, pds[2]);
  EXPECT_EQ(pd.devpath(), "/dev/nvme5n1");
  EXPECT_EQ(pd.state(), kvapi::PDS_REBUILD);
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_RECOVERY);
  // The old device is free again.
  kvapi::NVMeDriveListReply drives;
  t.model->drive_methods().NVMeList({}, &drives);
  // Drives are listed by number, so index 2 is the device pds[2] was made on.
  EXPECT_FALSE(drives.nvme_drives(2).binded());
  EXPECT_TRUE(drives.nvme_drives(5).binded());
  // Replacing another member now would leave too few to rebuild from.
  req.set_old_pd(pds[0]);
  req.set_new_dev_id("/dev/nvme6n1");
  // pds[2] is still rebuilding, and RAID5 can be short of one member at most.
  EXPECT_EQ(t.model->drive_methods().Replace(req, testing::Discard()).error_code(),
            grpc::StatusCode::FAILED_PRECONDITION);
  t.clock.Advance(60);
  EXPECT_EQ(DescribeDg(*t.model, dg).state(), kvapi::DGS_OPTIMAL);
}

TEST(SimModel, VirtualDrives) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 2);
  int dg = -1;
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID1, pds, kvapi::DGIT_FORCE_CLEAN, &dg).ok());
  int v0 = -1, v1 = -1, v2 = -1;
  ASSERT_TRUE(CreateVd(*t.model, dg, 500000000000ULL, &v0).ok());
  ASSERT_TRUE(CreateVd(*t.model, dg, 4097, &v1).ok());
  kvapi::DriveGroupInfo info = DescribeDg(*t.model, dg);
  EXPECT_EQ(info.vd_num(), 2);
  // Sizes are given in bytes and round up to 4096-byte blocks: 500000000000 is 122070312.5 blocks
  // and takes 122070313, 4097 takes 2, so 122070315 are used.
  EXPECT_EQ(info.used_block_num(), 500000000000ULL / 4096 + 1 + 2);
  EXPECT_EQ(info.free_block_num() + info.used_block_num(), info.block_num());
  // All the rest.
  ASSERT_TRUE(CreateVd(*t.model, dg, 0, &v2).ok());
  EXPECT_EQ(DescribeDg(*t.model, dg).free_block_num(), 0u);
  // Size 0 asked for all that was left. Asking again finds nothing free and is refused rather than
  // given an empty VD.
  EXPECT_EQ(CreateVd(*t.model, dg, 0, nullptr).error_code(), grpc::StatusCode::FAILED_PRECONDITION);

  kvapi::VirtualDriveDescribeRequest dreq;
  dreq.set_dg_id(dg);
  dreq.set_vd_id(v1);
  kvapi::VirtualDriveDescribeReply dreply;
  ASSERT_TRUE(t.model->virtual_drive_methods().Describe(dreq, &dreply).ok());
  EXPECT_EQ(dreply.virtual_drive().dev_path(), "/dev/kvd0n1");
  EXPECT_EQ(dreply.virtual_drive().block_num(), 2u);
  EXPECT_EQ(dreply.virtual_drive().state(), kvapi::DGS_OPTIMAL);

  kvapi::VirtualDriveListRequest lreq;
  lreq.add_vd_ids(1);
  lreq.add_vd_ids(7);
  kvapi::VirtualDriveListReply lreply;
  ASSERT_TRUE(t.model->virtual_drive_methods().List(lreq, &lreply).ok());
  // An unknown ID does not fail the call: it goes to failed_vd_ids, and the VDs that were found
  // are still returned.
  ASSERT_EQ(lreply.virtual_drives_size(), 1);
  ASSERT_EQ(lreply.failed_vd_ids_size(), 1);
  EXPECT_EQ(lreply.failed_vd_ids(0), 7);

  // A DG with VDs is not deleted; after deleting them it is.
  kvapi::DriveGroupDeleteRequest del;
  del.add_dg_ids(dg);
  kvapi::DriveGroupDeleteReply del_reply;
  // A bulk delete returns OK even when it deletes nothing; the refusal is in failed_dgs.
  ASSERT_TRUE(t.model->group_methods().Delete(del, &del_reply).ok());
  ASSERT_EQ(del_reply.failed_dgs_size(), 1);
  EXPECT_EQ(del_reply.failed_dgs(0).code(), grpc::StatusCode::FAILED_PRECONDITION);
  kvapi::VirtualDriveDeleteRequest vdel;
  vdel.set_dg_id(dg);
  // VD 9 does not exist and is reported, while the other three are deleted all the same.
  for (uint32_t v : {2u, 1u, 0u, 9u}) vdel.add_vd_ids(v);
  kvapi::VirtualDriveDeleteReply vdel_reply;
  ASSERT_TRUE(t.model->virtual_drive_methods().Delete(vdel, &vdel_reply).ok());
  ASSERT_EQ(vdel_reply.failed_vds_size(), 1);
  EXPECT_EQ(vdel_reply.failed_vds(0).id(), 9u);
  ASSERT_TRUE(t.model->group_methods().Delete(del, &del_reply).ok());
  // The reply object held the earlier failure, so 0 also shows that Delete does not keep old
  // entries.
  EXPECT_EQ(del_reply.failed_dgs_size(), 0);
  EXPECT_EQ(DescribePd(*t.model, pds[0]).state(), kvapi::PDS_UNCONFIGURED_GOOD);
}

// An export ties a VD to target ports. A plain delete has to refuse while one exists, and force
// removes the VD along with its exports.
TEST(SimModel, ExportShowsInDescribeAndBlocksPlainDelete) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 2);
  int dg = -1, vd = -1;
  ASSERT_TRUE(CreateDg(*t.model, kvapi::DGM_RAID1, pds, kvapi::DGIT_FORCE_CLEAN, &dg).ok());
  ASSERT_TRUE(CreateVd(*t.model, dg, 1ULL << 30, &vd).ok());
  kvapi::NVMeoFTargetExportRequest ex;
  ex.set_dg_id(dg);
  ex.set_vd_id(vd);
  ex.add_port_ids(1);
  ex.add_port_ids(2);
  ex.add_port_ids(9);
  kvapi::NVMeoFTargetExportReply ex_reply;
  ASSERT_TRUE(t.model->targets().Export(ex, &ex_reply).ok());
  // There is one result per requested port: 1 and 2 are exported although port 9 does not exist.
  ASSERT_EQ(ex_reply.port_ids_size(), 3);
  EXPECT_EQ(ex_reply.port_ids(0).code(), 0u);
  EXPECT_EQ(ex_reply.port_ids(2).code(), static_cast<uint32_t>(grpc::StatusCode::NOT_FOUND));
  kvapi::VirtualDriveDescribeRequest dreq;
  dreq.set_dg_id(dg);
  dreq.set_vd_id(vd);
  kvapi::VirtualDriveDescribeReply dreply;
  ASSERT_TRUE(t.model->virtual_drive_methods().Describe(dreq, &dreply).ok());
  ASSERT_EQ(dreply.virtual_drive().exported_targets_size(), 2);
  EXPECT_EQ(dreply.virtual_drive().exported_targets(0).trans_type(), "tcp");
  EXPECT_EQ(dreply.virtual_drive().exported_targets(1).trans_type(), "rdma");
  EXPECT_FALSE(dreply.virtual_drive().exported_targets(0).iface_ip().ip().empty());

  kvapi::VirtualDriveDeleteRequest vdel;
  vdel.set_dg_id(dg);
  vdel.add_vd_ids(static_cast<uint32_t>(vd));
  kvapi::VirtualDriveDeleteReply vdel_reply;
  ASSERT_TRUE(t.model->virtual_drive_methods().Delete(vdel, &vdel_reply).ok());
  ASSERT_EQ(vdel_reply.failed_vds_size(), 1);
  EXPECT_EQ(vdel_reply.failed_vds(0).code(),
            static_cast<uint32_t>(grpc::StatusCode::FAILED_PRECONDITION));
  vdel.set_force(true);
  ASSERT_TRUE(t.model->virtual_drive_methods().Delete(vdel, &vdel_reply).ok());
  EXPECT_EQ(vdel_reply.failed_vds_size(), 0);
  kvapi::NVMeoFTargetListReply ports;
  t.model->targets().ListPorts({}, &ports);
  // A forced delete must leave no port still offering the VD.
  for (const auto& p : ports.targets()) EXPECT_EQ(p.subsystems_size(), 0);
}

// Every refused request leaves the configuration exactly as it was.
TEST(SimModel, RefusalsLeaveTheStateUnchanged) {
  TestModel t;
  std::vector<int> pds = CreatePds(*t.model, 0, 5);
  int dg = -1;
  ASSERT_TRUE(
      CreateDg(*t.model, kvapi::DGM_RAID5, {pds[0], pds[1], pds[2]}, kvapi::DGIT_FORCE_CLEAN, &dg)
          .ok());
  kvapi::KavroConfig before = t.model->Snapshot();
  size_t events_before = t.model->AllEvents().size();
  // The status argument is evaluated before the body runs, so the snapshot inside is taken after
  // the refused call. The checks ask for the code, a message, the same configuration including its
  // epoch, and no new event.
  auto expect_refused = [&](const grpc::Status& s, grpc::StatusCode code) {
    EXPECT_EQ(s.error_code(), code) << s.error_message();
    EXPECT_FALSE(s.error_message().empty());
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(before, t.model->Snapshot()));
    EXPECT_EQ(t.model->AllEvents().size(), events_before);
  };
  // Member counts, IDs, members of another DG (checked after PD 3 would
  // already have been taken: nothing of it may stay).
  expect_refused(
      CreateDg(*t.model, kvapi::DGM_RAID6, {pds[3], pds[4]}, kvapi::DGIT_DEFAULT, nullptr),
      grpc::StatusCode::INVALID_ARGUMENT);
  // 40 is outside the range of PD IDs, while 30 in the next call is inside it but unused:
  // INVALID_ARGUMENT for the first, NOT_FOUND for the second.
  expect_refused(CreateDg(*t.model, kvapi::DGM_RAID1, {pds[3], 40}, kvapi::DGIT_DEFAULT, nullptr),
                 grpc::StatusCode::INVALID_ARGUMENT);
  expect_refused(CreateDg(*t.model, kvapi::DGM_RAID1, {pds[3], 30}, kvapi::DGIT_DEFAULT, nullptr),
                 grpc::StatusCode::NOT_FOUND);
  expect_refused(
      CreateDg(*t.model, kvapi::DGM_RAID5, {pds[3], pds[4], pds[0]}, kvapi::DGIT_DEFAULT, nullptr),
      grpc::StatusCode::FAILED_PRECONDITION);
  expect_refused(
      CreateDg(*t.model, kvapi::DGM_RAID1, {pds[3], pds[3]}, kvapi::DGIT_DEFAULT, nullptr),
      grpc::StatusCode::INVALID_ARGUMENT);
  // Sizes.
  expect_refused(CreateVd(*t.model, dg, 1ULL << 50, nullptr),
                 grpc::StatusCode::FAILED_PRECONDITION);
  expect_refused(CreateVd(*t.model, 3, 1 << 30, nullptr), grpc::StatusCode::NOT_FOUND);
  // DG IDs have a smaller range than PD IDs: 9 is already out of it, whereas 3 is merely unused.
  expect_refused(CreateVd(*t.model, 9, 1 << 30, nullptr), grpc::StatusCode::INVALID_ARGUMENT);
  // Edits.
  expect_refused(EditPd(*t.model, 40, "marker", "offline"), grpc::StatusCode::INVALID_ARGUMENT);
  expect_refused(EditPd(*t.model, 9, "marker", "offline"), grpc::StatusCode::NOT_FOUND);
  // pds[3] belongs to no group, and a drive outside a group cannot go offline.
  expect_refused(EditPd(*t.model, pds[3], "marker", "offline"),
                 grpc::StatusCode::FAILED_PRECONDITION);
  expect_refused(EditPd(*t.model, pds[0], "colour", "red"), grpc::StatusCode::INVALID_ARGUMENT);
  expect_refused(EditPd(*t.model, pds[0], "marker", "sideways"),
                 grpc::StatusCode::INVALID_ARGUMENT);
  expect_refused(EditPd(*t.model, pds[3], "hotspare", "2"), grpc::StatusCode::NOT_FOUND);
  // The first ID is good and the second is not; the whole value is refused, so DG 0 gets no spare.
  expect_refused(EditPd(*t.model, pds[3], "hotspare", "0,x"), grpc::StatusCode::INVALID_ARGUMENT);
  expect_refused(EditPd(*t.model, pds[0], "hotspare", "global"),
                 grpc::StatusCode::FAILED_PRECONDITION);
  expect_refused(EditDg(*t.model, dg, "rebuild_speed", "HIGH"), grpc::StatusCode::INVALID_ARGUMENT);
  // Rescue mode and forced online are for a failed group, and this one is OPTIMAL.
  expect_refused(EditDg(*t.model, dg, "rescue_mode", "on"), grpc::StatusCode::FAILED_PRECONDITION);
  expect_refused(EditDg(*t.model, dg, "marker", "forced_online"),
                 grpc::StatusCode::FAILED_PRECONDITION);
  expect_refused(EditDg(*t.model, 2, "rebuild_speed", "high"), grpc::StatusCode::NOT_FOUND);
  // Replace with an unknown device, a member of a DG, describe out of range.
  kvapi::PhysicalDriveReplaceRequest rep;
  rep.set_old_pd(pds[0]);
  rep.set_new_dev_id("/dev/nvme42n1");
  expect_refused(t.model->drive_methods().Replace(rep, testing::Discard()),
                 grpc::StatusCode::NOT_FOUND);
  // The device exists this time but already backs pds[1].
  rep.set_new_dev_id("/dev/nvme1n1");
  expect_refused(t.model->drive_methods().Replace(rep, testing::Discard()),
                 grpc::StatusCode::FAILED_PRECONDITION);
  kvapi::PhysicalDriveDescribeRequest dreq;
  dreq.set_pd_id(-1);
  kvapi::PhysicalDriveDescribeReply dreply;
  expect_refused(t.model->drive_methods().Describe(dreq, &dreply),
                 grpc::StatusCode::INVALID_ARGUMENT);
  // Bulk deletes report per item and change nothing when every item fails.
  kvapi::PhysicalDriveDeleteRequest pdel;
  pdel.add_pd_ids(static_cast<uint32_t>(pds[0]));
  pdel.add_pd_ids(12);
  pdel.add_pd_ids(99);
  kvapi::PhysicalDriveDeleteReply pdel_reply;
  // The call returns OK with the failures inside, so it cannot go through expect_refused; the
  // snapshot is compared separately below.
  ASSERT_TRUE(t.model->drive_methods().Delete(pdel, &pdel_reply).ok());
  ASSERT_EQ(pdel_reply.failed_pds_size(), 3);
  // Three reasons in request order: a member of a DG, an unused ID, an ID out of range.
  EXPECT_EQ(pdel_reply.failed_pds(0).code(),
            static_cast<uint32_t>(grpc::StatusCode::FAILED_PRECONDITION));
  EXPECT_EQ(pdel_reply.failed_pds(1).code(), static_cast<uint32_t>(grpc::StatusCode::NOT_FOUND));
  EXPECT_EQ(pdel_reply.failed_pds(2).code(),
            static_cast<uint32_t>(grpc::StatusCode::INVALID_ARGUMENT));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(before, t.model->Snapshot()));
}

TEST(SimModel, EveryChangeBumpsTheEpoch) {
  TestModel t;
  // The starting value is not assumed; the test looks at differences, one step per change.
  uint64_t e0 = t.model->Snapshot().config_epoch();
  CreatePds(*t.model, 0, 1);
  uint64_t e1 = t.model->Snapshot().config_epoch();
  EXPECT_EQ(e1, e0 + 1);
  EditPd(*t.model, 0, "locating", "start");
  EXPECT_EQ(t.model->Snapshot().config_epoch(), e1 + 1);
  EditPd(*t.model, 0, "locating", "start");  // no change, no new epoch
  EXPECT_EQ(t.model->Snapshot().config_epoch(), e1 + 1);
}

}  // namespace
}  // namespace sim
