// Pieces shared by the drive-group and virtual-drive list and describe
// commands: the daemon/MD split of DG IDs, enum words, ID arguments, size
// texts with the exact byte count, and what is shown of an MD-backed VD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/parse_int.h"
#include "kavroapi.pb.h"

namespace subcmd {

// MD-backed VDs are named by this prefix followed by their MD UUID.
inline constexpr std::string_view kMDVirtualDriveNQNPrefix = "nqn.2023-04.com.vantrel:";

// The model text of every MD-backed VD.
inline constexpr std::string_view kMDVirtualDriveModel = "KAVRO MD";

// The RAID modes a DG is created with, by their upper-case words in the order
// menus and completion offer them.
const std::vector<std::pair<std::string, kvapi::DriveGroupMode>>& RAIDModes();

// The mode named by its upper-case word or that word all in lower case.
std::optional<kvapi::DriveGroupMode> DriveGroupModeOf(const std::string& word);

// The word of a DriveGroupMode or DriveGroupState value ("RAID10",
// "PARTIALLY_DEGRADED"); a value the protocol has no name for shows as its
// number.
std::string ModeWord(int mode);
std::string StateWord(int state);

// One labelled line of a describe text: the label padded with blanks to 20
// characters, the value, a line break.
std::string LabelLine(std::string_view label, std::string_view value);

// "4.1 GB (4096000000 B)"; counts below 1000 show the size text alone ("0 B").
std::string SizeWithBytes(uint64_t bytes);

// The state shown for an MD-backed VD whose array reports `state`:
// "REBUILD" gains its percentage, "REBUILD (42.50%)"; anything else stays.
std::string MDArrayStateText(const std::string& state, double sync_status);

// "/dev/" and the last element of a link target ("../../md127" -> /dev/md127).
std::string DevPathOfLinkTarget(const std::string& target);

struct MDVirtualDriveView {
  std::string state;     // OFFLINE when the array cannot be inspected
  std::string dev_path;  // empty when the by-id link cannot be read
};

// The state and device path of an MD-backed VD, read from the host.
MDVirtualDriveView ViewMDVirtualDrive(const kvapi::MDVirtualDrive& vd);

}  // namespace subcmd
