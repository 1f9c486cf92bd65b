// windowslib's calls made of Windows itself: Configuration Manager for the
// disk interfaces, DeviceIoControl for device numbers and capacities, the
// Setup API for the storage controllers and their drivers, and newdev.dll's
// DiInstallDevice, looked up when first used.
#include <windows.h>
// After windows.h.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "host/win/account.h"
#include "subcmd/restore/windowslib/system_api.h"

namespace subcmd::restore::windowslib {
namespace {

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
constexpr GUID kDiskInterface = {
    0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
// {2ACCFE60-C130-11D2-B082-00A0C91EFB8B}
constexpr GUID kStoragePortInterface = {
    0x2accfe60, 0xc130, 0x11d2, {0xb0, 0x82, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
// DEVPKEY_Device_DriverDesc: {A8B865DD-2E3D-4094-AD97-E593A70C75D6}, 4.
constexpr DEVPROPKEY kDriverDescKey = {
    {0xa8b865dd, 0x2e3d, 0x4094, {0xad, 0x97, 0xe5, 0x93, 0xa7, 0x0c, 0x75, 0xd6}}, 4};

constexpr DWORD kGetDeviceNumber = 0x2D1080;  // IOCTL_STORAGE_GET_DEVICE_NUMBER
constexpr DWORD kReadCapacity = 0x2D5140;     // IOCTL_STORAGE_READ_CAPACITY

struct DeviceNumberData {
  DWORD device_type;
  ULONG device_number;
  ULONG partition_number;
};
static_assert(sizeof(DeviceNumberData) == 12);

struct ReadCapacityData {
  ULONG version;
  ULONG size;
  ULONG block_length;
  LARGE_INTEGER number_of_blocks;
  LARGE_INTEGER disk_length;
};
static_assert(sizeof(ReadCapacityData) == 32);
static_assert(sizeof(SP_DRVINFO_DATA_V2_W) == 1568);

using DiInstallDeviceFn = BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W, DWORD,
                                        PBOOL);

base::Error LastError() { return base::Error::Plain(host::win::ErrorText(GetLastError())); }

// The Api carries handles as integers, so that its double and the shared
// operations need no Windows types: converting them back is the point here.
HANDLE H(Handle h) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h));
}
HDEVINFO Set(DeviceSet s) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HDEVINFO>(static_cast<uintptr_t>(s));
}

class SystemApi : public Api {
 public:
  base::Result<std::vector<std::string>> DiskInterfaces() override {
    GUID guid = kDiskInterface;
    for (int attempt = 0; attempt < 4; ++attempt) {
      ULONG len = 0;
      CONFIGRET rc = CM_Get_Device_Interface_List_SizeW(&len, &guid, nullptr,
                                                        CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
      if (rc != CR_SUCCESS) return ConfigError(rc);
      std::vector<wchar_t> list(len);
      rc = CM_Get_Device_Interface_ListW(&guid, nullptr, list.data(), len,
                                         CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
      if (rc == CR_BUFFER_SMALL) continue;  // a disk arrived meanwhile
      if (rc != CR_SUCCESS) return ConfigError(rc);
      std::vector<std::string> paths;
      for (const wchar_t* p = list.data(); p < list.data() + list.size() && *p != L'\0';
           p += wcslen(p) + 1) {
        paths.push_back(host::win::Narrow(p));
      }
      return paths;
    }
    return ConfigError(CR_BUFFER_SMALL);
  }

  base::Result<Handle> OpenForRead(const std::string& path) override {
    HANDLE h = CreateFileW(host::win::Widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    return static_cast<Handle>(reinterpret_cast<uintptr_t>(h));
  }

  void Close(Handle h) override { CloseHandle(H(h)); }

  base::Result<uint32_t> DeviceNumber(Handle h) override {
    DeviceNumberData data{};
    DWORD got = 0;
    if (!DeviceIoControl(H(h), kGetDeviceNumber, nullptr, 0, &data, sizeof data, &got, nullptr)) {
      return LastError();
    }
    return data.device_number;
  }

  base::Result<Capacity> ReadCapacity(Handle h) override {
    ReadCapacityData data{};
    data.version = sizeof data;
    DWORD got = 0;
    if (!DeviceIoControl(H(h), kReadCapacity, &data, sizeof data, &data, sizeof data, &got,
                         nullptr)) {
      return LastError();
    }
    return Capacity{static_cast<uint64_t>(data.number_of_blocks.QuadPart), data.block_length};
  }

  base::Error Seek(Handle h, uint64_t position) override {
    LONG high = static_cast<LONG>(position >> 32);
    const DWORD low =
        SetFilePointer(H(h), static_cast<LONG>(position & 0xffffffffu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return LastError();
    return {};
  }

  base::Result<size_t> Read(Handle h, char* buf, size_t len) override {
    DWORD n = 0;
    const DWORD want = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    if (!ReadFile(H(h), buf, want, &n, nullptr)) return LastError();
    return static_cast<size_t>(n);
  }

  base::Result<DeviceSet> StoragePorts() override {
    HDEVINFO set =
        SetupDiGetClassDevsExW(&kStoragePortInterface, nullptr, nullptr,
                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return LastError();
    return static_cast<DeviceSet>(reinterpret_cast<uintptr_t>(set));
  }

  void DestroyDevices(DeviceSet set) override { SetupDiDestroyDeviceInfoList(Set(set)); }

  base::Error EnumDevice(DeviceSet set, uint32_t index) override {
    SP_DEVINFO_DATA device;
    return Device(set, index, &device) ? base::Error() : LastError();
  }

  base::Result<std::string> DriverDescription(DeviceSet set, uint32_t index) override {
    SP_DEVINFO_DATA device;
    if (!Device(set, index, &device)) return LastError();
    DEVPROPTYPE type = 0;
    wchar_t text[512] = {};
    if (!SetupDiGetDevicePropertyW(Set(set), &device, &kDriverDescKey, &type,
                                   reinterpret_cast<BYTE*>(text), sizeof text - sizeof(wchar_t),
                                   nullptr, 0)) {
      return LastError();
    }
    return host::win::Narrow(text);
  }

  base::Error BuildCompatibleDrivers(DeviceSet set, uint32_t index) override {
    SP_DEVINFO_DATA device;
    if (!Device(set, index, &device)) return LastError();
    if (!SetupDiBuildDriverInfoList(Set(set), &device, SPDIT_COMPATDRIVER)) return LastError();
    return {};
  }

  base::Result<DriverInfo> CompatibleDriver(DeviceSet set, uint32_t device_index,
                                            uint32_t index) override {
    SP_DEVINFO_DATA device;
    SP_DRVINFO_DATA_V2_W driver;
    if (!Device(set, device_index, &device) || !Driver(set, &device, index, &driver)) {
      return LastError();
    }
    return DriverInfo{host::win::Narrow(driver.Description), index};
  }

  void DestroyCompatibleDrivers(DeviceSet set, uint32_t index) override {
    SP_DEVINFO_DATA device;
    if (Device(set, index, &device)) {
      SetupDiDestroyDriverInfoList(Set(set), &device, SPDIT_COMPATDRIVER);
    }
  }

  base::Error InstallDriver(DeviceSet set, uint32_t device_index, const DriverInfo& info,
                            uint32_t flags) override {
    static const DiInstallDeviceFn install = [] {
      HMODULE newdev = LoadLibraryExW(L"newdev.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      return newdev == nullptr ? nullptr
                               : reinterpret_cast<DiInstallDeviceFn>(reinterpret_cast<void*>(
                                     GetProcAddress(newdev, "DiInstallDevice")));
    }();
    if (install == nullptr) return base::Error::Plain("newdev.dll has no DiInstallDevice");
    SP_DEVINFO_DATA device;
    SP_DRVINFO_DATA_V2_W driver;
    if (!Device(set, device_index, &device) || !Driver(set, &device, info.index, &driver)) {
      return LastError();
    }
    BOOL reboot = FALSE;
    if (!install(nullptr, Set(set), &device, &driver, flags, &reboot)) return LastError();
    return {};
  }

 private:
  static base::Error ConfigError(CONFIGRET rc) {
    return base::Error::Plain("Configuration Manager error " + std::to_string(rc));
  }

  static bool Device(DeviceSet set, uint32_t index, SP_DEVINFO_DATA* device) {
    *device = {};
    device->cbSize = sizeof *device;
    return SetupDiEnumDeviceInfo(Set(set), index, device) != FALSE;
  }

  static bool Driver(DeviceSet set, SP_DEVINFO_DATA* device, uint32_t index,
                     SP_DRVINFO_DATA_V2_W* driver) {
    *driver = {};
    driver->cbSize = sizeof *driver;
    return SetupDiEnumDriverInfoW(Set(set), device, SPDIT_COMPATDRIVER, index, driver) != FALSE;
  }
};

}  // namespace

std::unique_ptr<Api> NewSystemApi() { return std::make_unique<SystemApi>(); }

}  // namespace subcmd::restore::windowslib
