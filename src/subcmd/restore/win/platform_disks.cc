#include "subcmd/restore/platform_disks.h"

#include "subcmd/restore/windows_disks.h"
#include "subcmd/restore/windowslib/system_api.h"

namespace subcmd::restore {

std::unique_ptr<host::DiskAccess> NewPlatformDiskAccess() {
  return NewWindowsDiskAccess(windowslib::NewSystemApi());
}

}  // namespace subcmd::restore
