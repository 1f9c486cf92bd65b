// restore config's disks on Windows, made of the windowslib operations:
// whatever Api stands under them, Windows itself or a test double.
#pragma once

#include <memory>

#include "host/disks.h"
#include "subcmd/restore/windowslib/windowslib.h"

namespace subcmd::restore {

// The disks that api shows. The operations' own messages (a disk interface
// that cannot be opened, a capacity that cannot be read) go to standard
// output, as the driver switch's do.
std::unique_ptr<host::DiskAccess> NewWindowsDiskAccess(std::unique_ptr<windowslib::Api> api);

}  // namespace subcmd::restore
