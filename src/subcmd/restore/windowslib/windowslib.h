// The Windows host operations of restore config: finding the disks, reading
// their capacity and bytes, and switching the product's NVMe controllers to
// another driver so that their drives appear as disks. The operations are
// written once over Api, the handful of Windows calls they make, so that a
// test double stands in for Windows (and for its disks and drivers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace subcmd::restore::windowslib {

// The product driver's description.
inline constexpr std::string_view kProductDriver = "Kavro NVMe Controller";
// DiInstallDevice's DIIDFLAG_SHOWSEARCHUI.
inline constexpr uint32_t kShowSearchUi = 1;

using Handle = uint64_t;  // an open device of the Api's
using DeviceSet = uint64_t;

struct Capacity {
  uint64_t number_of_blocks = 0;
  uint32_t block_length = 0;
};

// One driver of a device's compatible-driver list.
struct DriverInfo {
  std::string description;
  uint32_t index = 0;  // its place in the list, for InstallDriver
};

// The Windows calls, each failing with the system's message for its error.
class Api {
 public:
  virtual ~Api() = default;
  // CM_Get_Device_Interface_List of GUID_DEVINTERFACE_DISK, present ones only.
  virtual base::Result<std::vector<std::string>> DiskInterfaces() = 0;
  // CreateFile: GENERIC_READ, sharing read and write, OPEN_EXISTING.
  virtual base::Result<Handle> OpenForRead(const std::string& path) = 0;
  virtual void Close(Handle h) = 0;
  // DeviceIoControl with IOCTL_STORAGE_GET_DEVICE_NUMBER: DeviceNumber.
  virtual base::Result<uint32_t> DeviceNumber(Handle h) = 0;
  // DeviceIoControl with IOCTL_STORAGE_READ_CAPACITY.
  virtual base::Result<Capacity> ReadCapacity(Handle h) = 0;
  // SetFilePointer from FILE_BEGIN.
  virtual base::Error Seek(Handle h, uint64_t position) = 0;
  // ReadFile: the count read, 0 at the end.
  virtual base::Result<size_t> Read(Handle h, char* buf, size_t len) = 0;
  // SetupDiGetClassDevsEx of GUID_DEVINTERFACE_STORAGEPORT, DIGCF_PRESENT |
  // DIGCF_DEVICEINTERFACE.
  virtual base::Result<DeviceSet> StoragePorts() = 0;
  virtual void DestroyDevices(DeviceSet set) = 0;
  // SetupDiEnumDeviceInfo: fails past the last device ("No more data is
  // available.").
  virtual base::Error EnumDevice(DeviceSet set, uint32_t index) = 0;
  // SetupDiGetDeviceProperty of DEVPKEY_Device_DriverDesc.
  virtual base::Result<std::string> DriverDescription(DeviceSet set, uint32_t device) = 0;
  // SetupDiBuildDriverInfoList, SetupDiEnumDriverInfo and
  // SetupDiDestroyDriverInfoList on the compatible-driver list.
  virtual base::Error BuildCompatibleDrivers(DeviceSet set, uint32_t device) = 0;
  virtual base::Result<DriverInfo> CompatibleDriver(DeviceSet set, uint32_t device,
                                                    uint32_t index) = 0;
  virtual void DestroyCompatibleDrivers(DeviceSet set, uint32_t device) = 0;
  // DiInstallDevice of newdev.dll.
  virtual base::Error InstallDriver(DeviceSet set, uint32_t device, const DriverInfo& driver,
                                    uint32_t flags) = 0;
};

// "\\.\PhysicalDrive<N>" of an open disk.
base::Result<std::string> QueryPhysicalDriveByHandle(Api& api, Handle h);

// The device path of the disk at path (an interface path or a device path);
// an open failure is also told on *out ("CreateFile() failed, errmsg = ...").
base::Result<std::string> QueryPhysicalDriveByName(Api& api, const std::string& path,
                                                   std::string* out);

// The device paths of all present disks, in the interface list's order;
// interfaces that cannot be resolved are left out.
base::Result<std::vector<std::string>> EnumPhysicalDrives(Api& api, std::string* out);

// The capacity of an open disk; a failure is also told on *out.
base::Result<Capacity> QueryDiskSizeByHandle(Api& api, Handle h, std::string* out);

base::Error SeekFile(Api& api, Handle h, uint64_t position);

// Switches every storage controller whose driver is described as keyword
// (ignoring case) to the first other compatible driver. Problems are told on
// *out and stop nothing.
void FindAndUnbindDriver(Api& api, std::string_view keyword, std::string* out);

// The switch of one controller.
void UnbindDriverByDevice(Api& api, DeviceSet set, uint32_t device, std::string_view keyword,
                          std::string* out);

}  // namespace subcmd::restore::windowslib
