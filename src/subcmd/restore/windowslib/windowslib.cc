#include "subcmd/restore/windowslib/windowslib.h"

#include <algorithm>
#include <cctype>

namespace subcmd::restore::windowslib {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualIgnoringCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

}  // namespace

base::Result<std::string> QueryPhysicalDriveByHandle(Api& api, Handle h) {
  auto number = api.DeviceNumber(h);
  if (!number.Ok()) return number.Err();
  return R"(\\.\PhysicalDrive)" + std::to_string(*number);
}

base::Result<std::string> QueryPhysicalDriveByName(Api& api, const std::string& path,
                                                   std::string* out) {
  auto h = api.OpenForRead(path);
  if (!h.Ok()) {
    *out += "CreateFile() failed, errmsg = " + h.Err().Message() + "\n";
    return h.Err();
  }
  auto name = QueryPhysicalDriveByHandle(api, *h);
  api.Close(*h);
  return name;
}

base::Result<std::vector<std::string>> EnumPhysicalDrives(Api& api, std::string* out) {
  auto interfaces = api.DiskInterfaces();
  if (!interfaces.Ok()) return interfaces.Err();
  std::vector<std::string> drives;
  for (const std::string& path : *interfaces) {
    auto name = QueryPhysicalDriveByName(api, path, out);
    if (name.Ok()) drives.push_back(*name);
  }
  return drives;
}

base::Result<Capacity> QueryDiskSizeByHandle(Api& api, Handle h, std::string* out) {
  auto capacity = api.ReadCapacity(h);
  if (!capacity.Ok()) {
    *out += "IOCTL_STORAGE_READ_CAPACITY failed. errmsg=" + capacity.Err().Message() + "\n";
  }
  return capacity;
}

base::Error SeekFile(Api& api, Handle h, uint64_t position) { return api.Seek(h, position); }

void UnbindDriverByDevice(Api& api, DeviceSet set, uint32_t device, std::string_view keyword,
                          std::string* out) {
  if (base::Error err = api.BuildCompatibleDrivers(set, device)) {
    *out += "SetupDiBuildDriverInfoList() failed, err=" + err.Message() + "\n";
    return;
  }
  for (uint32_t i = 0;; ++i) {
    auto driver = api.CompatibleDriver(set, device, i);
    if (!driver.Ok()) break;  // the list ran out: nothing to switch to
    if (EqualIgnoringCase(driver->description, keyword)) continue;
    if (base::Error err = api.InstallDriver(set, device, *driver, kShowSearchUi)) {
      *out += "DiInstallDevice() failed. errmsg=" + err.Message() + "\n";
    }
    break;
  }
  api.DestroyCompatibleDrivers(set, device);
}

void FindAndUnbindDriver(Api& api, std::string_view keyword, std::string* out) {
  auto set = api.StoragePorts();
  if (!set.Ok()) {
    *out += "SetupDiGetClassDevsEx() failed, err=" + set.Err().Message() + "\n";
    return;
  }
  for (uint32_t i = 0;; ++i) {
    if (base::Error err = api.EnumDevice(*set, i)) {
      if (!ContainsIgnoringCase(err.Message(), "No more")) {
        *out += "SetupDiEnumDeviceInfo() failed. err=" + err.Message() + "\n";
      }
      break;
    }
    auto description = api.DriverDescription(*set, i);
    if (!description.Ok()) {
      *out += "SetupDiGetDeviceProperty() failed. err=" + description.Err().Message() + "\n";
      continue;
    }
    if (EqualIgnoringCase(*description, keyword)) UnbindDriverByDevice(api, *set, i, keyword, out);
  }
  api.DestroyDevices(*set);
}

}  // namespace subcmd::restore::windowslib
