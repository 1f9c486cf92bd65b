/*
 * Covers the path of drive group and virtual drive arguments from text to request: signed integer
 * parsing, the create and delete argument parsers, the size prompt and the option line shown for a
 * group. Deletion is tested one level up, with fake removers that log which IDs they were given.
 * The parsing width of a DG ID ties the parts together, as kDgIdArgBits is 4 and the delete
 * parser's range errors follow from it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/parse_int.h"
#include "shared/id_space.h"
#include "subcmd/create/create_virtual_drive.h"
#include "subcmd/delete/delete_drive_group.h"
#include "subcmd/delete/delete_virtual_drive.h"
#include "subcmd/icreate/icreate_virtual_drive.h"

namespace subcmd {
namespace {

// A width of n bits holds -2^(n-1) to 2^(n-1)-1, so 4 bits take -8 to 7 and 33 bits cover all
// unsigned 32-bit values. The value is compared only when fault is empty.
struct SignedCase {
  const char* text;
  int bits;
  int64_t value;      // when ok
  const char* fault;  // "" when ok, else the error text
};

TEST(ParseSignedArgTest, WidthsSignsAndFaults) {
  const std::vector<SignedCase> cases = {
      {"7", 4, 7, ""},
      {"-8", 4, -8, ""},
      {"+0", 4, 0, ""},
      {"8", 4, 0, "parsing \"8\": value out of range"},
      {"-9", 4, 0, "parsing \"-9\": value out of range"},
      // The unsigned width overflows at the second digit, before the x.
      {"99x", 4, 0, "parsing \"99x\": value out of range"},
      {"9x", 4, 0, "parsing \"9x\": invalid syntax"},
      {"", 4, 0, "parsing \"\": invalid syntax"},
      {"-", 4, 0, "parsing \"-\": invalid syntax"},
      {" 1", 4, 0, "parsing \" 1\": invalid syntax"},
      {"2147483647", 32, 2147483647, ""},
      {"-2147483648", 32, -2147483648LL, ""},
      {"2147483648", 32, 0, "parsing \"2147483648\": value out of range"},
      {"4294967295", 33, 4294967295LL, ""},
      {"-4294967296", 33, -4294967296LL, ""},
      {"4294967296", 33, 0, "parsing \"4294967296\": value out of range"},
      {"9223372036854775807", 64, std::numeric_limits<int64_t>::max(), ""},
      {"-9223372036854775808", 64, std::numeric_limits<int64_t>::min(), ""},
      {"9223372036854775808", 64, 0, "parsing \"9223372036854775808\": value out of range"},
      {"18446744073709551616", 64, 0, "parsing \"18446744073709551616\": value out of range"},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.bits) + " bits");
    auto r = base::ParseInt(c.text, c.bits);
    if (std::string(c.fault).empty()) {
      ASSERT_TRUE(r.Ok()) << r.Err().Message();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.Ok());
      // The parse error has no code of its own; the delete parser's error carries code 3 and puts
      // its own prefix before the same text.
      EXPECT_FALSE(r.Err().HasCode());
      EXPECT_EQ(r.Err().Message(), c.fault);
    }
  }
}

// Fractions of a byte are cut, not rounded: 0.9999 becomes 0 and is refused like a plain 0.
TEST(ParseVirtualDriveCreateArgsTest, ZeroSizeIsRefusedWithCode14) {
  for (const char* size : {"0", "0.5", "0.9999", "0kB"}) {
    auto r = create::ParseVirtualDriveCreateArgs({"0", size});
    ASSERT_FALSE(r.Ok()) << size;
    EXPECT_EQ(r.Err().Code(), 14u);
    EXPECT_EQ(r.Err().Message(), "Can not create zero size VD");
  }
  auto one = create::ParseVirtualDriveCreateArgs({"1", "1"});
  ASSERT_TRUE(one.Ok());
  EXPECT_EQ(one->size, 1u);
  EXPECT_FALSE(one->all_size);
  auto all = create::ParseVirtualDriveCreateArgs({"3"});
  ASSERT_TRUE(all.Ok());
  EXPECT_EQ(all->dg_id, 3);
  // With the size left out, size is 0 and all_size is set. Code using the result must look at
  // all_size first, since 0 alone is not a usable size.
  EXPECT_EQ(all->size, 0u);
  EXPECT_TRUE(all->all_size);
}

// IDs come back unique and in descending order: 0-2 expands to 0, 1 and 2, the separate 1 merges
// into it, and the largest 32-bit value is accepted. A plus sign on the DG ID is allowed.
TEST(ParseDeleteVirtualDriveArgsTest, DescendingIdsAndDgChecks) {
  auto r = del::ParseDeleteVirtualDriveArgs({"+2", "0-2", "5", "1", "4294967295"});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r->dg_id, 2u);
  EXPECT_EQ(r->vd_ids, (std::vector<uint32_t>{4294967295u, 5, 2, 1, 0}));

  // A negative DG ID never reaches the unsigned request field.
  for (const char* dg : {"-1", "-8"}) {
    // Both -1 and -8 fit in 4 signed bits, so the width alone would let them through; they are
    // refused as out of range all the same.
    auto neg = del::ParseDeleteVirtualDriveArgs({dg, "0"});
    ASSERT_FALSE(neg.Ok());
    EXPECT_EQ(neg.Err().Code(), 3u);
    EXPECT_EQ(neg.Err().Message(), std::string("Specified DG ID incorrect format: parsing \"") +
                                       dg + "\": value out of range");
  }
  // The typed DG ID reaches past the first MD-backed DG up to 7; 8 is malformed.
  for (const char* dg : {"4", "7"}) {
    // These parse, since 7 is the largest 4-bit value, and are then turned down with code 9, not
    // with the format error that 8 gets.
    auto md = del::ParseDeleteVirtualDriveArgs({dg, "0"});
    ASSERT_FALSE(md.Ok()) << dg;
    EXPECT_EQ(md.Err().Code(), 9u) << dg;
  }
  auto wide = del::ParseDeleteVirtualDriveArgs({"8", "0"});
  ASSERT_FALSE(wide.Ok());
  EXPECT_EQ(wide.Err().Message(),
            "Specified DG ID incorrect format: parsing \"8\": value out of range");
}

// The width is the bits of the largest ID plus one for the sign: 4 is 100 in binary, so 3 + 1 = 4,
// and 8 needs 4 + 1 = 5. A highest ID of 7 still fits the 4 bits of kDgIdArgBits; 8 would not.
TEST(IdSpaceTest, SignedWidthHoldsZeroToMax) {
  static_assert(shared::SignedBitWidth(0) == 1);
  static_assert(shared::SignedBitWidth(1) == 2);
  static_assert(shared::SignedBitWidth(3) == 3);
  static_assert(shared::SignedBitWidth(4) == 4);
  static_assert(shared::SignedBitWidth(7) == 4);
  static_assert(shared::SignedBitWidth(8) == 5);
  static_assert(shared::SignedBitWidth(UINT32_MAX) == 33);
  EXPECT_EQ(shared::kDgIdArgBits, 4);
}

// Fake removers that record what they were asked.
struct Recorded {
  // One inner list per call, so a test can tell a single batch from several calls and see the
  // order of IDs in it. The MD remover gets one ID at a time.
  std::vector<std::vector<uint32_t>> daemon_calls;
  std::vector<uint32_t> md_calls;
};

// The errors and failures are captured by value because callers pass temporaries, which are gone
// before the fakes run. rec is captured by reference and must outlive the returned deleters.
del::DriveGroupDeleters Fakes(Recorded& rec, const base::Error& daemon_err,
                              const std::vector<kvapi::FailedIDStatus>& daemon_failed,
                              const base::Error& md_err) {
  del::DriveGroupDeleters d;
  d.daemon = [&rec, daemon_err, daemon_failed](const std::vector<uint32_t>& ids,
                                               kvapi::DriveGroupDeleteReply* reply) {
    rec.daemon_calls.push_back(ids);
    for (const auto& f : daemon_failed) *reply->add_failed_dgs() = f;
    return daemon_err;
  };
  d.md = [&rec, md_err](uint32_t id) {
    rec.md_calls.push_back(id);
    return md_err;
  };
  return d;
}

kvapi::FailedIDStatus Failed(uint32_t id, uint32_t code, const std::string& message) {
  kvapi::FailedIDStatus f;
  f.set_id(id);
  f.set_code(code);
  f.set_error_message(message);
  return f;
}

// ID 4 goes to the MD remover and the rest to the daemon in one call, in the order typed. Success
// is what no failure names: of 2, 0 and 1 the daemon reports 1 and 2, so only 0 is left. The
// failed 4 is listed last although it was typed first.
TEST(DeleteDriveGroupsTest, SplitsByIdAndListsDaemonFailuresFirst) {
  Recorded rec;
  auto r = del::DeleteDriveGroups({4, 2, 0, 1},
                                  Fakes(rec, {}, {Failed(1, 9, "busy"), Failed(2, 5, "gone")},
                                        base::Error::Plain("disk full")));
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(rec.daemon_calls, (std::vector<std::vector<uint32_t>>{{2, 0, 1}}));
  EXPECT_EQ(rec.md_calls, (std::vector<uint32_t>{4}));
  EXPECT_EQ(r->SuccessfulDgIds, (std::vector<uint32_t>{0}));
  ASSERT_EQ(r->FailedDgIds.size(), 3u);
  EXPECT_EQ(r->FailedDgIds[0].Id, 1u);
  EXPECT_EQ(r->FailedDgIds[1].Id, 2u);
  // An uncoded MD error counts as code 2 with its text.
  EXPECT_EQ(r->FailedDgIds[2].Id, 4u);
  EXPECT_EQ(r->FailedDgIds[2].ErrorCode, 2u);
  EXPECT_EQ(r->FailedDgIds[2].ErrorMessage, "disk full");
}

// The daemon is asked first even though 4 is typed ahead of 0. An error of the call itself, unlike
// failures listed in the reply, ends the whole deletion before any MD group is touched.
TEST(DeleteDriveGroupsTest, FailedDaemonCallLeavesMDBackedDGsAlone) {
  Recorded rec;
  auto r = del::DeleteDriveGroups({4, 0}, Fakes(rec, base::Error::Coded(14, "down"), {}, {}));
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Code(), 14u);
  EXPECT_TRUE(rec.md_calls.empty());
}

TEST(DeleteDriveGroupsTest, OnlyMDBackedIdsMakeNoDaemonCall) {
  Recorded rec;
  auto r = del::DeleteDriveGroups({4}, Fakes(rec, {}, {}, {}));
  ASSERT_TRUE(r.Ok());
  // An empty batch must not be sent; the daemon is left out when no ID belongs to it.
  EXPECT_TRUE(rec.daemon_calls.empty());
  EXPECT_EQ(r->SuccessfulDgIds, (std::vector<uint32_t>{4}));
  EXPECT_TRUE(r->FailedDgIds.empty());
}

// The second argument is the free space and is used only for a blank entry, where spaces and tabs
// count as blank. A typed size is not held to it here: 10GB passes with 1 byte free. Units are
// decimal, so 10GB is 10000000000.
TEST(VirtualDriveSizeOfTest, BlankMeansAllFreeSpace) {
  EXPECT_EQ(*icreate::VirtualDriveSizeOf("", 2000000000), 2000000000u);
  EXPECT_EQ(*icreate::VirtualDriveSizeOf(" \t ", 2000000000), 2000000000u);
  EXPECT_EQ(*icreate::VirtualDriveSizeOf("10GB", 1), 10000000000u);
  EXPECT_EQ(icreate::VirtualDriveSizeOf("", 0).Err().Message(), "VD size MUST greater than 0");
  EXPECT_EQ(icreate::VirtualDriveSizeOf("0.1", 5).Err().Message(), "VD size MUST greater than 0");
  EXPECT_EQ(icreate::VirtualDriveSizeOf("3 parsecs", 5).Err().Message(),
            "unhandled size name: parsecs");
}

// Block counts are shown as bytes at 4096 per block: 1000000 blocks are 4096000000 bytes, printed
// as 4.1 GB. The mode appears under its full enum name.
TEST(DriveGroupOptionTest, FullModeNameAndSizes) {
  kvapi::DriveGroupAbstract dg;
  dg.set_dg_id(2);
  dg.set_mode(kvapi::DGM_RAID10);
  dg.set_vd_num(3);
  dg.set_block_num(1000000);
  dg.set_free_block_num(0);
  dg.set_used_block_num(1000000);
  EXPECT_EQ(icreate::DriveGroupOption(dg),
            "DG ID: 2, Mode: DGM_RAID10, VD Num: 3, Capacity: 4.1 GB, Free: 0 B, Used: 4.1 GB");
}

}  // namespace
}  // namespace subcmd
