// The simulator's RAID rules: member counts, capacity per level, tolerance.
#include <gtest/gtest.h>

#include "sim/common/rules.h"

namespace sim {
namespace {

// The counts sit on both sides of a limit: RAID5 refuses 2 and takes 3, RAID6 refuses 3 and takes
// 4. RAID10 refuses 5 as well as 2 while 6 passes, and 33 is past the upper limit for RAID6.
TEST(SimRules, MemberCounts) {
  EXPECT_TRUE(CheckMemberCount(kvapi::DGM_RAID0, 1).ok());
  EXPECT_FALSE(CheckMemberCount(kvapi::DGM_RAID1, 1).ok());
  EXPECT_TRUE(CheckMemberCount(kvapi::DGM_RAID1, 2).ok());
  EXPECT_TRUE(CheckMemberCount(kvapi::DGM_RAID1, 3).ok());
  EXPECT_FALSE(CheckMemberCount(kvapi::DGM_RAID10, 2).ok());
  EXPECT_FALSE(CheckMemberCount(kvapi::DGM_RAID10, 5).ok());
  EXPECT_TRUE(CheckMemberCount(kvapi::DGM_RAID10, 6).ok());
  EXPECT_FALSE(CheckMemberCount(kvapi::DGM_RAID5, 2).ok());
  EXPECT_TRUE(CheckMemberCount(kvapi::DGM_RAID5, 3).ok());
  EXPECT_FALSE(CheckMemberCount(kvapi::DGM_RAID6, 3).ok());
  EXPECT_TRUE(CheckMemberCount(kvapi::DGM_RAID6, 4).ok());
  EXPECT_FALSE(CheckMemberCount(kvapi::DGM_RAID6, 33).ok());
  grpc::Status s = CheckMemberCount(kvapi::DGM_RAID5, 2);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "RAID5 needs at least 3 PDs, got 2");
  // Four members are enough for RAID6 above, so this refusal comes from the mode and not from the
  // count.
  EXPECT_EQ(CheckMemberCount(kvapi::DGM_UNKNOWN, 4).error_code(),
            grpc::StatusCode::INVALID_ARGUMENT);
}

// RAID1 yields one member's blocks whether it holds 2 or 3 copies. RAID10 yields half (6 / 2 *
// 1000), RAID5 gives up one member (4 - 1) and RAID6 two (6 - 2).
TEST(SimRules, CapacityPerLevel) {
  const uint64_t m = 1000;
  EXPECT_EQ(DgBlocks(kvapi::DGM_RAID0, 4, m), 4000u);
  EXPECT_EQ(DgBlocks(kvapi::DGM_RAID1, 2, m), 1000u);
  EXPECT_EQ(DgBlocks(kvapi::DGM_RAID1, 3, m), 1000u);
  EXPECT_EQ(DgBlocks(kvapi::DGM_RAID10, 6, m), 3000u);
  EXPECT_EQ(DgBlocks(kvapi::DGM_RAID5, 4, m), 3000u);
  EXPECT_EQ(DgBlocks(kvapi::DGM_RAID6, 6, m), 4000u);
}

TEST(SimRules, UsableBlocksKeepsTheMetadataReserveAndAlignment) {
  // 960197124096 bytes: minus 64 MiB, rounded down to 1 MiB.
  uint64_t usable = UsableBlocks(960197124096ULL, 0) * kBlock;
  // Together these three checks leave one possible value, the largest aligned size that still
  // spares the reserve: 915651 MiB.
  EXPECT_EQ(usable % kMemberAlign, 0u);
  EXPECT_LE(usable, 960197124096ULL - kMetadataReserve);
  EXPECT_GT(usable + kMemberAlign, 960197124096ULL - kMetadataReserve);
  // A restriction limits it, still aligned.
  EXPECT_EQ(UsableBlocks(960197124096ULL, 200ULL << 20) * kBlock, 200ULL << 20);
  // The 5 extra bytes in the restriction are rounded away, not up to the next step.
  EXPECT_EQ(UsableBlocks(960197124096ULL, (200ULL << 20) + 5) * kBlock, 200ULL << 20);
  // Too small for the reserve.
  EXPECT_EQ(UsableBlocks(64ULL << 20, 0), 0u);
}

// A true entry marks a lost member. RAID10 pairs neighbours, 0 with 1 and 2 with 3, so losing 0
// and 3 leaves a copy in both pairs, while losing 0 and 1 takes a whole pair.
TEST(SimRules, ServesData) {
  using V = std::vector<bool>;
  EXPECT_FALSE(ServesData(kvapi::DGM_RAID0, V{false, true}));
  EXPECT_TRUE(ServesData(kvapi::DGM_RAID1, V{true, false}));
  EXPECT_FALSE(ServesData(kvapi::DGM_RAID1, V{true, true}));
  EXPECT_TRUE(ServesData(kvapi::DGM_RAID10, V{true, false, false, true}));
  EXPECT_FALSE(ServesData(kvapi::DGM_RAID10, V{true, true, false, false}));
  EXPECT_TRUE(ServesData(kvapi::DGM_RAID5, V{false, true, false}));
  EXPECT_FALSE(ServesData(kvapi::DGM_RAID5, V{true, true, false}));
  EXPECT_TRUE(ServesData(kvapi::DGM_RAID6, V{true, true, false, false}));
  EXPECT_FALSE(ServesData(kvapi::DGM_RAID6, V{true, true, true, false}));
}

TEST(SimRules, Speeds) {
  EXPECT_LT(RebuildRate(kvapi::RBS_LOW), RebuildRate(kvapi::RBS_NORMAL));
  EXPECT_LT(RebuildRate(kvapi::RBS_NORMAL), RebuildRate(kvapi::RBS_HIGH));
  // The placeholder value is accepted and counts as normal speed.
  EXPECT_EQ(RebuildRate(kvapi::RBS_PLACE_HOLDER), RebuildRate(kvapi::RBS_NORMAL));
  // A default member rebuilds in 30 to 60 seconds at normal speed.
  double seconds = 960e9 / RebuildRate(kvapi::RBS_NORMAL);
  // For 960e9 bytes these bounds hold the normal rate between 16e9 and 32e9 bytes per second.
  EXPECT_GE(seconds, 30);
  EXPECT_LE(seconds, 60);
}

}  // namespace
}  // namespace sim
