// Finding the kernel block device behind a file-system table entry: tag
// forms through the udev links under /dev/disk, symbolic links resolved, and
// the backing device of a device-mapper stripe cache. Host paths go through
// the host-root seam.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace common {

// The /dev/disk link for a tag spec (UUID=, LABEL=, PARTUUID=, PARTLABEL=),
// with the value quoted as udev names its links; the spec unchanged when it
// has no tag. Both before the host-root seam.
std::string FstabSpecPath(std::string_view spec);

// udev's link-name encoding: bytes outside [A-Za-z0-9#+-.:=@_] that are
// not part of a valid multi-byte UTF-8 character become \xNN.
std::string UdevEncode(std::string_view value);

// The kernel name of the device a spec names ("kvd0n1", "dm-3"). Fails when
// the path is missing, is not absolute, or its link does not resolve.
base::Result<std::string> GetFSTABDevName(std::string_view spec);

// From `dmsetup table` output: the major:minor of the backing device when
// the table is a stripe cache, else empty.
std::string StripecacheBackingDevNum(std::string_view table);

// The kernel name of the device under a stripe cache named name (asking
// dmsetup, found on PATH); name itself when it is none or cannot be told.
std::string GetStripecacheBackendDev(const std::string& name);

}  // namespace common
