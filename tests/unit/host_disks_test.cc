/*
 * Builds a small imitation of /sys/block and /dev in a temporary directory and runs the Linux disk
 * access code against it, so no real disk is needed. Each test that opens or lists disks points
 * KAVRO_HOST_ROOT at its directory, while device paths passed in and returned stay plain, such as
 * /dev/sda. The tests follow a disk from name filtering and listing through opening to geometry
 * and reads. Listing and geometry draw on the sysfs half of the tree, opening and reading on the
 * device file, so either half can be left out to provoke one particular failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../fixtures/md/md_fixture.h"
#include "host/disks.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Creates missing parent directories first, since ofstream does not. Opening truncates, so a
// second call on the same path replaces the text, and the temporary stream is closed before the
// function returns, so readers see the whole content.
void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A disk in the fixture tree: sysfs size and block length, and a device file.
void AddDisk(const std::string& root, const std::string& name, uint64_t sectors, uint64_t block_len,
             const std::string& content = "") {
  // The sysfs size counts 512-byte sectors whatever the logical block length, so the two values
  // are independent inputs.
  WriteFile(root + "/sys/block/" + name + "/size", std::to_string(sectors) + "\n");
  WriteFile(root + "/sys/block/" + name + "/queue/logical_block_size",
            std::to_string(block_len) + "\n");
  WriteFile(root + "/dev/" + name, content);
}

TEST(DiskNamesTest, ScansWholeNvmeNamespacesAndScsiDisks) {
  for (const char* name : {"nvme0n1", "nvme12n3", "sda", "sdab"}) {
    EXPECT_TRUE(IsScannedDiskName(name)) << name;
  }
  // Near misses: an NVMe controller, a partition, a multipath path, other drivers' devices, and
  // "sd" with no letter after it.
  for (const char* name : {"nvme0", "nvme0n1p1", "nvme0c1n1", "sda1", "loop0", "dm-0", "md127",
                           "kvd0n1", "sr0", "sd"}) {
    EXPECT_FALSE(IsScannedDiskName(name)) << name;
  }
}

// One order for every scan of /sys/block: the names compared byte by byte,
// as the list commands compare device paths.
TEST(LinuxDiskAccessTest, EnumeratesTheFixtureTreeInTextOrder) {
  mdfixture::TempDir dir;
  // Added out of order so that sorting shows. After "nvme1", '0' sorts before 'n', so nvme10n1
  // precedes nvme1n10, and '1' before '9' puts nvme1n10 ahead of nvme1n9.
  for (const char* name : {"nvme2n1", "sdb", "nvme1n9", "nvme10n1", "nvme1n10", "sda"}) {
    AddDisk(dir.Path(), name, 8, 512);
  }
  AddDisk(dir.Path(), "loop0", 8, 512);
  // A bare directory is enough to be listed; neither a size nor a device file is needed.
  fs::create_directories(dir.Path() + "/sys/block/md0");
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", dir.Path());
  auto names = ListSysBlock();
  ASSERT_TRUE(names.Ok()) << names.Err().Message();
  EXPECT_EQ(*names, (std::vector<std::string>{"loop0", "md0", "nvme10n1", "nvme1n10", "nvme1n9",
                                              "nvme2n1", "sda", "sdb"}));
  // The same tree again, now without loop0 and md0, which fail the name filter.
  auto disks = NewLinuxDiskAccess()->EnumDisks();
  ASSERT_TRUE(disks.Ok()) << disks.Err().Message();
  EXPECT_EQ(*disks, (std::vector<std::string>{"/dev/nvme10n1", "/dev/nvme1n10", "/dev/nvme1n9",
                                              "/dev/nvme2n1", "/dev/sda", "/dev/sdb"}));
}

TEST(LinuxDiskAccessTest, MissingSysBlockFails) {
  mdfixture::TempDir dir;
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", dir.Path());
  EXPECT_FALSE(NewLinuxDiskAccess()->EnumDisks().Ok());
}

TEST(LinuxDiskAccessTest, GeometryCountsLogicalBlocks) {
  mdfixture::TempDir dir;
  AddDisk(dir.Path(), "nvme0n1", 1953525168, 512);
  AddDisk(dir.Path(), "nvme1n1", 1953525168, 4096);
  AddDisk(dir.Path(), "sda", 9, 4096);  // a partial block is not counted
  AddDisk(dir.Path(), "sdb", 8, 0);
  WriteFile(dir.Path() + "/dev/sdc", "");
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", dir.Path());
  auto access = NewLinuxDiskAccess();
  // The count is sectors * 512 / block length, rounded down: for sda 9 * 512 = 4608 bytes, which
  // holds one block of 4096. A block length of 0 gives zero blocks and still succeeds.
  struct Case {
    const char* dev;
    uint64_t block_len, num_blocks;
  } cases[] = {{"/dev/nvme0n1", 512, 1953525168},
               {"/dev/nvme1n1", 4096, 1953525168 / 8},
               {"/dev/sda", 4096, 1},
               {"/dev/sdb", 0, 0}};
  for (const auto& c : cases) {
    auto disk = access->Open(c.dev);
    ASSERT_TRUE(disk.Ok()) << c.dev;
    auto g = (*disk)->Geometry();
    ASSERT_TRUE(g.Ok()) << c.dev << ": " << g.Err().Message();
    EXPECT_EQ(g->block_len, c.block_len) << c.dev;
    EXPECT_EQ(g->num_blocks, c.num_blocks) << c.dev;
  }
  // Opening needs only the device file; the absent sysfs entry surfaces when the geometry is asked
  // for. With no device file, as for sdz, opening itself fails.
  auto no_sysfs = access->Open("/dev/sdc");
  ASSERT_TRUE(no_sysfs.Ok());
  EXPECT_FALSE((*no_sysfs)->Geometry().Ok());
  auto missing = access->Open("/dev/sdz");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "no such file or directory");
}

TEST(LinuxDiskAccessTest, SysfsNumbersAreUnsignedDecimalWords) {
  mdfixture::TempDir dir;
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", dir.Path());
  auto access = NewLinuxDiskAccess();
  // The last row is 2^64, one more than uint64_t can hold, and must be an error rather than wrap
  // to 0.
  struct Case {
    const char* size_text;
    uint64_t num_blocks;  // when it reads
    bool reads;
  } cases[] = {
      {"8\n", 8, true},
      {"  0008 \n", 8, true},  // blanks around the word, leading zeros
      {"8 9\n", 8, true},      // only the first word counts
      {"", 0, false},
      {"\n", 0, false},
      {"+8\n", 0, false},
      {"-8\n", 0, false},
      {"8x\n", 0, false},
      {"0x8\n", 0, false},
      {"18446744073709551616\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size_text);
    WriteFile(dir.Path() + "/sys/block/sda/size", c.size_text);
    WriteFile(dir.Path() + "/sys/block/sda/queue/logical_block_size", "512\n");
    WriteFile(dir.Path() + "/dev/sda", "");
    auto disk = access->Open("/dev/sda");
    ASSERT_TRUE(disk.Ok());
    auto g = (*disk)->Geometry();
    if (c.reads) {
      ASSERT_TRUE(g.Ok()) << g.Err().Message();
      EXPECT_EQ(g->num_blocks, c.num_blocks);
    } else {
      ASSERT_FALSE(g.Ok());
      // No rejected row contains blanks, so the text before the newline is exactly the word the
      // message quotes: "0x8\n" is reported as "0x8".
      std::string word = c.size_text;
      word = word.substr(0, word.find('\n'));
      EXPECT_EQ(g.Err().Message(),
                dir.Path() + "/sys/block/sda/size: not a number: \"" + word + "\"");
    }
  }
}

TEST(LinuxDiskAccessTest, OpensTheDeviceFileForReading) {
  mdfixture::TempDir dir;
  AddDisk(dir.Path(), "nvme0n1", 1, 512, "0123456789");
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", dir.Path());
  auto disk = NewLinuxDiskAccess()->Open("/dev/nvme0n1");
  ASSERT_TRUE(disk.Ok());
  std::string got;
  // Offset comes first, then length: three bytes from offset 4 are "456".
  ASSERT_EQ((*disk)->ReadAt(4, 3, &got), "");
  EXPECT_EQ(got, "456");
  // The limit follows the ten bytes of the file, not the 512 bytes that one sysfs sector would
  // suggest.
  EXPECT_EQ((*disk)->LengthLimit(), 10u);
  // Only two bytes remain from offset 8, so a read of three is an error, not a short success.
  EXPECT_EQ((*disk)->ReadAt(8, 3, &got), "pread() failed: unexpected end of file");
}

}  // namespace
}  // namespace host
