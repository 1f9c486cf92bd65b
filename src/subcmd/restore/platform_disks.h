// The disks restore config scans on this platform.
#pragma once

#include <memory>

#include "host/disks.h"

namespace subcmd::restore {

std::unique_ptr<host::DiskAccess> NewPlatformDiskAccess();

}  // namespace subcmd::restore
