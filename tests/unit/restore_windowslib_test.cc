// restore config's Windows operations against a double of the Windows calls:
// the disk enumeration, the driver switch and the scan of one disk through
// the Windows disk access, with their messages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "kavroapi.pb.h"
#include "shared/metadata_header.h"
#include "subcmd/restore/restore_config.h"
#include "subcmd/restore/windows_disks.h"
#include "subcmd/restore/windowslib/windowslib.h"

namespace subcmd::restore::windowslib {
namespace {

// One disk as the double serves it; an error that is set makes the matching call fail with that
// text. Left at its defaults, the disk opens, has a size and reads as zeros, which serves as the
// disk without a metadata copy.
struct FakeDisk {
  std::optional<std::string> open_error;
  uint32_t device_number = 0;
  std::optional<std::string> capacity_error;
  Capacity capacity{1 << 20, 512};       // 512 MiB
  std::map<uint64_t, std::string> data;  // byte position -> bytes; zeros elsewhere
};

// The driver test fills this by position, so adding or moving a field shifts the values in its
// table. An error that is set makes the matching call fail for this controller alone.
struct FakeController {
  std::optional<std::string> description_error;
  std::string description;
  std::optional<std::string> build_error;
  std::vector<std::string> drivers;  // the compatible-driver list
  std::optional<std::string> install_error;
};

// Windows as restore config sees it: disks behind interface paths, storage
// controllers with their drivers. Records what was installed and what was
// left open.
class FakeWindows : public Api {
 public:
  std::optional<std::string> interfaces_error;
  std::vector<std::string> interfaces;    // in list order
  std::map<std::string, FakeDisk> disks;  // by interface or device path
  std::optional<std::string> ports_error;
  std::vector<FakeController> controllers;
  std::optional<std::string> enum_error;  // instead of "No more data is available."

  std::vector<std::string> installed;  // "controller index: driver"
  // The tests compare these counters with what was built or opened, so something left behind on an
  // error path shows as a wrong number.
  int destroyed_driver_lists = 0;
  int destroyed_sets = 0;
  int open_handles = 0;

  base::Result<std::vector<std::string>> DiskInterfaces() override {
    if (interfaces_error) return base::Error::Plain(*interfaces_error);
    return interfaces;
  }
  // A failed open returns before a handle is made, so the caller has nothing to close. The handle
  // keeps a pointer into disks, which stays valid because std::map does not move its elements; the
  // entry must not be erased while the handle is open.
  base::Result<Handle> OpenForRead(const std::string& path) override {
    auto it = disks.find(path);
    if (it == disks.end()) return base::Error::Plain("The system cannot find the file specified.");
    if (it->second.open_error) return base::Error::Plain(*it->second.open_error);
    handles_[next_] = {&it->second, 0};
    ++open_handles;
    return next_++;
  }
  // The count drops even for an unknown handle, so closing a handle twice leaves -1 and fails the
  // comparison with 0.
  void Close(Handle h) override {
    handles_.erase(h);
    --open_handles;
  }
  // For an unknown handle handles_[h] would insert an entry with a null disk, so h must come from
  // OpenForRead and still be open.
  base::Result<uint32_t> DeviceNumber(Handle h) override { return handles_[h].disk->device_number; }
  base::Result<Capacity> ReadCapacity(Handle h) override {
    const FakeDisk& d = *handles_[h].disk;
    if (d.capacity_error) return base::Error::Plain(*d.capacity_error);
    return d.capacity;
  }
  // A negative offset turned into an unsigned one lands above 2 to the 63rd, for example -512 as
  // 18446744073709551104, and is refused. A position merely past the end of the disk is accepted;
  // Read then returns 0 bytes.
  base::Error Seek(Handle h, uint64_t position) override {
    if (position > (uint64_t{1} << 63)) {
      return base::Error::Plain(
          "An attempt was made to move the file pointer before the beginning.");
    }
    handles_[h].position = position;
    return {};
  }
  // Reads stop at the end of the disk and may be short: on the default 536870912 bytes, a read of
  // 4096 at 536870400 returns 512 and the next one returns 0. The position moves on by the bytes
  // returned, so successive reads are sequential.
  base::Result<size_t> Read(Handle h, char* buf, size_t len) override {
    Open& o = handles_[h];
    const uint64_t size = o.disk->capacity.number_of_blocks * o.disk->capacity.block_length;
    if (o.position >= size) return size_t{0};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len, size - o.position));
    for (size_t i = 0; i < n; ++i) buf[i] = ByteAt(*o.disk, o.position + i);
    o.position += n;
    return n;
  }
  // There is a set only if this succeeds, so DestroyDevices is due once after a success and not at
  // all after a failure.
  base::Result<DeviceSet> StoragePorts() override {
    if (ports_error) return base::Error::Plain(*ports_error);
    return DeviceSet{7};
  }
  void DestroyDevices(DeviceSet) override { ++destroyed_sets; }
  // The end of the list comes back as an error too, and its text is what tells it from a real
  // failure. enum_error replaces that text, so a test can try both.
  base::Error EnumDevice(DeviceSet, uint32_t index) override {
    if (index < controllers.size()) return {};
    return base::Error::Plain(enum_error.value_or("No more data is available."));
  }
  base::Result<std::string> DriverDescription(DeviceSet, uint32_t device) override {
    const FakeController& c = controllers.at(device);
    if (c.description_error) return base::Error::Plain(*c.description_error);
    return c.description;
  }
  base::Error BuildCompatibleDrivers(DeviceSet, uint32_t device) override {
    const FakeController& c = controllers.at(device);
    return c.build_error ? base::Error::Plain(*c.build_error) : base::Error();
  }
  base::Result<DriverInfo> CompatibleDriver(DeviceSet, uint32_t device, uint32_t index) override {
    const FakeController& c = controllers.at(device);
    if (index >= c.drivers.size()) return base::Error::Plain("No more data is available.");
    return DriverInfo{c.drivers[index], index};
  }
  void DestroyCompatibleDrivers(DeviceSet, uint32_t) override { ++destroyed_driver_lists; }
  // Only successful installs are recorded. EXPECT_EQ does not leave the function, so a wrong flag
  // fails the test while the walk goes on.
  base::Error InstallDriver(DeviceSet, uint32_t device, const DriverInfo& driver,
                            uint32_t flags) override {
    EXPECT_EQ(flags, kShowSearchUi);
    const FakeController& c = controllers.at(device);
    if (c.install_error) return base::Error::Plain(*c.install_error);
    installed.push_back(std::to_string(device) + ": " + driver.description);
    return {};
  }

 private:
  struct Open {
    FakeDisk* disk = nullptr;
    uint64_t position = 0;
  };
  // upper_bound finds the first chunk that starts after pos, so the byte is looked up in the one
  // before it. With 4 bytes stored at 1000, pos 1002 gives the third of them and pos 1004 gives 0.
  // Chunks must not overlap, because a later start hides the rest of an earlier chunk.
  static char ByteAt(const FakeDisk& d, uint64_t pos) {
    auto it = d.data.upper_bound(pos);
    if (it == d.data.begin()) return 0;
    --it;
    return pos - it->first < it->second.size() ? it->second[pos - it->first] : 0;
  }
  std::map<Handle, Open> handles_;
  // Counts up and is not reset, so a closed handle's number does not come to mean another disk.
  Handle next_ = 100;
};

// The names are built from the device numbers, 3 and 0, not from the interface paths, and keep the
// order of the interfaces without sorting. A disk that cannot be opened costs a line of output but
// does not stop the rest.
TEST(WindowsLibTest, EnumeratesDisksInInterfaceOrderLeavingOutUnopenable) {
  FakeWindows w;
  w.interfaces = {R"(\\?\scsi#disk&ven_nvme#b)", R"(\\?\scsi#disk&ven_nvme#gone)",
                  R"(\\?\scsi#disk&ven_nvme#a)"};
  w.disks[R"(\\?\scsi#disk&ven_nvme#b)"].device_number = 3;
  w.disks[R"(\\?\scsi#disk&ven_nvme#gone)"].open_error = "Access is denied.";
  w.disks[R"(\\?\scsi#disk&ven_nvme#a)"].device_number = 0;
  std::string out;
  auto drives = EnumPhysicalDrives(w, &out);
  ASSERT_TRUE(drives.Ok());
  EXPECT_EQ(*drives, (std::vector<std::string>{"\\\\.\\PhysicalDrive3", "\\\\.\\PhysicalDrive0"}));
  EXPECT_EQ(out, "CreateFile() failed, errmsg = Access is denied.\n");
  EXPECT_EQ(w.open_handles, 0);

  // Failing to list the interfaces at all is returned as an error, unlike a single failed open.
  w.interfaces_error = "Configuration Manager error 13";
  EXPECT_EQ(EnumPhysicalDrives(w, &out).Err().Message(), "Configuration Manager error 13");
}

TEST(WindowsLibTest, DriverSwitch) {
  const std::string kOther = "Standard NVM Express Controller";
  // destroyed_lists must match the driver lists that were built: 2 in the first case, where the
  // SATA controller is passed over, 0 after a failed build and still 1 after a failed install. In
  // the first case controller 0 gets the second entry of its list, because the first is the
  // product's own driver, and the third is not installed.
  struct Case {
    const char* name;
    std::vector<FakeController> controllers;
    std::optional<std::string> ports_error;
    std::optional<std::string> enum_error;
    std::vector<std::string> installed;
    std::string out;
    int destroyed_lists;
  } cases[] = {
      {"the product's controllers switch to the first other driver, whatever the case",
       {{std::nullopt,
         "KAVRO nvme controller",
         std::nullopt,
         {"Kavro NVMe Controller", kOther, "Another"},
         std::nullopt},
        {std::nullopt, "Some SATA Controller", std::nullopt, {"x"}, std::nullopt},
        {std::nullopt, "Kavro NVMe Controller", std::nullopt, {kOther}, std::nullopt}},
       std::nullopt,
       std::nullopt,
       {"0: " + kOther, "2: " + kOther},
       "",
       2},
      {"nothing but the product's driver: left as it is",
       {{std::nullopt,
         "Kavro NVMe Controller",
         std::nullopt,
         {"kavro nvme controller"},
         std::nullopt}},
       std::nullopt,
       std::nullopt,
       {},
       "",
       1},
      {"an unreadable description is told and the walk goes on",
       {{"Element not found.", "", std::nullopt, {}, std::nullopt},
        {std::nullopt, "Kavro NVMe Controller", std::nullopt, {kOther}, std::nullopt}},
       std::nullopt,
       std::nullopt,
       {"1: " + kOther},
       "SetupDiGetDeviceProperty() failed. err=Element not found.\n",
       1},
      {"a driver list that cannot be built",
       {{std::nullopt, "Kavro NVMe Controller", "Access is denied.", {kOther}, std::nullopt}},
       std::nullopt,
       std::nullopt,
       {},
       "SetupDiBuildDriverInfoList() failed, err=Access is denied.\n",
       0},
      {"an install that fails still destroys the list",
       {{std::nullopt, "Kavro NVMe Controller", std::nullopt, {kOther}, "The operation failed."}},
       std::nullopt,
       std::nullopt,
       {},
       "DiInstallDevice() failed. errmsg=The operation failed.\n",
       1},
      {"no storage ports",
       {},
       "Access is denied.",
       std::nullopt,
       {},
       "SetupDiGetClassDevsEx() failed, err=Access is denied.\n",
       0},
      {"an enumeration error other than the end",
       {},
       std::nullopt,
       "The data area is too small.",
       {},
       "SetupDiEnumDeviceInfo() failed. err=The data area is too small.\n",
       0},
      {"the end of the enumeration, in any case", {}, std::nullopt, "NO MORE items", {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows w;
    w.controllers = c.controllers;
    w.ports_error = c.ports_error;
    w.enum_error = c.enum_error;
    std::string out;
    FindAndUnbindDriver(w, kProductDriver, &out);
    EXPECT_EQ(w.installed, c.installed);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(w.destroyed_driver_lists, c.destroyed_lists);
    // The set is destroyed once on each path, a failed enumeration included, unless it was never
    // obtained.
    EXPECT_EQ(w.destroyed_sets, c.ports_error ? 0 : 1);
  }
}

// A disk carrying a valid copy of a configuration at the header position.
FakeDisk DiskWithCopy(uint64_t blocks, uint32_t block_len, int64_t timestamp, uint64_t epoch) {
  FakeDisk d;
  d.capacity = {blocks, block_len};
  kvapi::KavroConfig config;
  config.set_config_epoch(epoch);
  const std::string conf = config.SerializeAsString();
  shared::Header h;
  h.timestamp = timestamp;
  // Taken low byte first, these two words give the bytes 00 to 0f in order, which is the Uuid the
  // scan test expects.
  h.uuid_low = 0x0706050403020100u;
  h.uuid_high = 0x0f0e0d0c0b0a0908u;
  // Size and checksum must describe exactly the bytes stored after the header, or the copy would
  // not be a valid one.
  h.conf_size = static_cast<uint32_t>(conf.size());
  h.conf_crc = shared::Crc32(conf);
  // Dereferenced unchecked, so the disk must be large enough to have a header position.
  const uint64_t pos = *shared::HeaderPosition(block_len, blocks);
  d.data[pos] = shared::EncodeHeader(h);
  d.data[pos + shared::kHeaderSize] = conf;
  return d;
}

// 65536 blocks of 512 bytes are the 33554432 bytes named in the expected skip line.
FakeDisk SmallDisk() {
  FakeDisk d;
  d.capacity = {1 << 16, 512};  // 32 MiB
  return d;
}

// The two disks with a copy have the same size, 1000204886016 bytes, cut into 512-byte and
// 4096-byte blocks, so the block length is what differs between them. A skipped drive gives one
// line on stderr and no value.
TEST(WindowsDiskScanTest, CopiesAndSkipsThroughTheWindowsCalls) {
  struct Case {
    const char* name;
    FakeDisk disk;
    std::string skip;  // the stderr line; empty when a copy is found
    std::string out;   // what the Windows operations told on stdout
  } cases[] = {
      {"a copy on 512-byte blocks", DiskWithCopy(1953525168, 512, 1700000000, 41), "", ""},
      {"a copy on 4096-byte blocks", DiskWithCopy(244190646, 4096, 1700000000, 41), "", ""},
      {"a drive below 64 MiB is skipped at the seek", SmallDisk(),
       "Skip \\\\.\\PhysicalDrive5: SeekFile() failed: the drive (33554432 bytes) is too small to "
       "hold a metadata copy\n",
       ""},
      {"no copy", FakeDisk{}, "Skip \\\\.\\PhysicalDrive5: no config found\n", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_unique<FakeWindows>();
    // Taken before the move: ownership passes on with w, so fake may be used only while access is
    // alive.
    FakeWindows* fake = w.get();
    c.disk.device_number = 5;
    fake->disks[R"(\\.\PhysicalDrive5)"] = c.disk;
    auto access = NewWindowsDiskAccess(std::move(w));
    // googletest allows one capture per stream at a time, so both must be fetched before the next
    // case starts its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<KavroConfigInfo> info = ScanDrive(*access, R"(\\.\PhysicalDrive5)");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.skip);
    EXPECT_EQ(out, c.out);
    // This holds for skipped drives too: leaving the scan early must still close the handle.
    EXPECT_EQ(fake->open_handles, 0);
    if (c.skip.empty()) {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->Devpath, "\\\\.\\PhysicalDrive5");
      EXPECT_EQ(info->Timestamp, 1700000000);
      EXPECT_EQ(info->Uuid, "00010203-0405-0607-0809-0a0b0c0d0e0f");
      EXPECT_EQ(info->Config.config_epoch(), 41u);
    } else {
      EXPECT_FALSE(info);
    }
  }
}

// A failed open is told on stderr only, in the skip line. A failed capacity query is told twice:
// on stdout under the name of the control code and in the skip line under a function name. Both
// scans share one access, so the first failure must not spoil the second.
TEST(WindowsDiskScanTest, OpenAndCapacityFailuresNameTheWindowsCalls) {
  auto w = std::make_unique<FakeWindows>();
  w->disks[R"(\\.\PhysicalDrive1)"].open_error = "Access is denied.";
  w->disks[R"(\\.\PhysicalDrive2)"].capacity_error = "The request is not supported.";
  auto access = NewWindowsDiskAccess(std::move(w));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ScanDrive(*access, "\\\\.\\PhysicalDrive1"));
  EXPECT_FALSE(ScanDrive(*access, "\\\\.\\PhysicalDrive2"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "IOCTL_STORAGE_READ_CAPACITY failed. errmsg=The request is not supported.\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Skip \\\\.\\PhysicalDrive1: CreateFile() failed: Access is denied.\n"
            "Skip \\\\.\\PhysicalDrive2: QueryDiskSizeByHandle() failed: The request is not "
            "supported.\n");
}

}  // namespace
}  // namespace subcmd::restore::windowslib
