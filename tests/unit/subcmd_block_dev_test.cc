/*
 * Checks how an fstab-style device spec becomes a kernel device name, and how a stripecache device
 * is traced to the device behind it. The fixture builds a small host tree of udev and sysfs links,
 * and KAVRO_HOST_ROOT points the code at it. For the stripecache tests PATH is narrowed to a
 * private directory, which holds a scripted dmsetup or nothing. UdevEncode and
 * StripecacheBackingDevNum are also tested alone, on plain strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../fixtures/md/md_fixture.h"
#include "subcmd/update/block_dev.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// A host tree with udev links, a device-mapper device and its sysfs links.
class BlockDevTest : public ::testing::Test {
 protected:
  // Link targets are relative, so they resolve inside root_ and not in the real /dev: ../../kvd0n1
  // from /dev/disk/by-uuid is root_'s /dev/kvd0n1. No kvd9n9 is made, which leaves that link
  // dangling.
  void SetUp() override {
    root_ = dir_.Path() + "/root";
    for (const char* dev : {"kvd0n1", "kvd1n1", "nvme0n1", "dm-2", "dm-5"})
      Touch("/dev/" + std::string(dev));
    Link("/dev/disk/by-uuid/abcd", "../../kvd0n1");
    Link("/dev/disk/by-uuid/0a1b-c2", "../../kvd0n1");
    // The doubled backslash puts a literal \x20 in the file name, the way udev writes a space; the
    // spec in the tests has a real space.
    Link("/dev/disk/by-label/my\\x20data", "../../kvd1n1");
    Link("/dev/disk/by-label/d\xc3\xa9j\xc3\xa0", "../../kvd1n1");
    Link("/dev/disk/by-partuuid/1234-01", "../../nvme0n1");
    Link("/dev/disk/by-partlabel/cache", "../../dm-2");
    Link("/dev/disk/by-uuid/dangling", "../../kvd9n9");
    Touch("/sys/devices/virtual/nvme-subsystem/nvme-subsys1/kvd1n1/dev");
    Link("/sys/dev/block/259:3", "../../devices/virtual/nvme-subsystem/nvme-subsys1/kvd1n1");
    bin_ = dir_.Path() + "/bin";
    fs::create_directories(bin_);
  }

  void Touch(const std::string& path) {
    fs::create_directories(fs::path(root_ + path).parent_path());
    std::ofstream(root_ + path).flush();
  }
  void Link(const std::string& path, const std::string& target) {
    fs::create_directories(fs::path(root_ + path).parent_path());
    fs::create_symlink(target, root_ + path);
  }
  // A dmsetup that prints a table per device and logs its arguments.
  void FakeDmsetup(const std::string& body) {
    std::string path = bin_ + "/dmsetup";
    // Works with PATH set to bin_ alone: the interpreter is given by absolute path and echo is a
    // shell builtin.
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << dir_.Path() << "/dmsetup.log\n" << body;
    chmod(path.c_str(), 0755);
  }

  mdfixture::TempDir dir_;
  std::string root_, bin_;
};

TEST_F(BlockDevTest, SpecsResolveToKernelNames) {
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", root_);
  struct Case {
    const char* spec;
    const char* name;  // nullptr: fails
  } cases[] = {
      {"UUID=abcd", "kvd0n1"},
      {"UUID=0A1B-C2", "kvd0n1"},
      {"UUID=\"abcd\"", "kvd0n1"},
      {"LABEL=my data", "kvd1n1"},
      {"LABEL=d\xc3\xa9j\xc3\xa0", "kvd1n1"},
      {"PARTUUID=1234-01", "nvme0n1"},
      {"PARTLABEL=cache", "dm-2"},
      {"/dev/kvd1n1", "kvd1n1"},
      {"/dev/disk/by-uuid/abcd", "kvd0n1"},
      {"UUID=dangling", nullptr},
      {"LABEL=unknown", nullptr},
      {"/dev/missing", nullptr},
      {"tmpfs", nullptr},
  };
  for (const auto& c : cases) {
    auto got = GetFSTABDevName(c.spec);
    if (c.name == nullptr) {
      EXPECT_FALSE(got.Ok()) << c.spec;
    } else {
      ASSERT_TRUE(got.Ok()) << c.spec << ": " << got.Err().Message();
      EXPECT_EQ(*got, c.name) << c.spec;
    }
  }
}

// A slash has to be quoted, or a label holding one would name a subdirectory. In the last case c3
// opens a two-byte character but 28 cannot continue it, so both bytes are quoted.
TEST(UdevEncodeTest, QuotesWhatUdevQuotes) {
  EXPECT_EQ(UdevEncode("my data/x\\y"), "my\\x20data\\x2fx\\x5cy");
  EXPECT_EQ(UdevEncode("a#+-.:=@_Z9"), "a#+-.:=@_Z9");
  EXPECT_EQ(UdevEncode("\xc3\xa9"), "\xc3\xa9");  // valid UTF-8 stays
  EXPECT_EQ(UdevEncode("\xc3("), "\\xc3\\x28");
}

TEST(StripecacheTest, BackingDeviceIsTheFifthField) {
  EXPECT_EQ(StripecacheBackingDevNum("0 1953525168 stripecache 8 259:3 1024\n"), "259:3");
  // The target name is checked as well as the position: a linear table has a device number too,
  // but yields nothing.
  EXPECT_EQ(StripecacheBackingDevNum("0 1953525168 linear 259:3 0\n"), "");
  EXPECT_EQ(StripecacheBackingDevNum("0 10 stripecache 8\n"), "");
  EXPECT_EQ(StripecacheBackingDevNum(""), "");
}

TEST_F(BlockDevTest, StripecacheAsksDmsetupAndFollowsSysfs) {
  FakeDmsetup(
      "case \"$2\" in\n"
      "  /dev/dm-2) echo '0 1953525168 stripecache 8 259:3 1024' ;;\n"
      "  /dev/dm-5) echo '0 1953525168 linear 259:3 0' ;;\n"
      "  /dev/dm-7) echo '0 10 stripecache 8 259:9' ;;\n"
      "  *) echo 'Device does not exist.' >&2; exit 1 ;;\n"
      "esac\n");
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", root_);
  mdfixture::ScopedEnv path("PATH", bin_);
  // The whole chain: the table for dm-2 gives 259:3, and the sysfs link of that number ends in
  // kvd1n1. Where a step fails, the name passed in comes back.
  EXPECT_EQ(GetStripecacheBackendDev("dm-2"), "kvd1n1");
  EXPECT_EQ(GetStripecacheBackendDev("dm-5"), "dm-5");  // another target
  EXPECT_EQ(GetStripecacheBackendDev("dm-7"), "dm-7");  // no sysfs link for 259:9
  EXPECT_EQ(GetStripecacheBackendDev("dm-9"), "dm-9");  // dmsetup fails
  std::ifstream log(dir_.Path() + "/dmsetup.log");
  std::string first;
  std::getline(log, first);
  // The device is asked for as /dev/dm-2, without the host root in front.
  EXPECT_EQ(first, "table /dev/dm-2");
}

TEST_F(BlockDevTest, StripecacheWithoutDmsetupKeepsTheName) {
  mdfixture::ScopedEnv env("KAVRO_HOST_ROOT", root_);
  mdfixture::ScopedEnv path("PATH", bin_);
  EXPECT_EQ(GetStripecacheBackendDev("dm-2"), "dm-2");
}

}  // namespace
}  // namespace common
