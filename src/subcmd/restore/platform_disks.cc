#include "subcmd/restore/platform_disks.h"

namespace subcmd::restore {

std::unique_ptr<host::DiskAccess> NewPlatformDiskAccess() { return host::NewLinuxDiskAccess(); }

}  // namespace subcmd::restore
