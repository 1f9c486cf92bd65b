/*
 * Maps protocol enum numbers to their names by plain array indexing, with one table for each enum
 * and a shared bounds check. The returned views point at string literals and stay valid for the
 * whole run.
 */
#include "kvoutput/enum_names.h"

#include <array>

namespace kvoutput {
namespace {

// Names indexed by value; every enum here numbers its values 0..n-1.
template <size_t N>
std::string_view NameAt(const std::array<std::string_view, N>& names, int value) {
  return value >= 0 && static_cast<size_t>(value) < N ? names[static_cast<size_t>(value)] : "";
}

// The position is the value: PDS_REBUILD stands at index 5 and answers for 5. A name inserted in
// the middle would shift all later ones, and a size larger than the list would leave empty names
// at the end.
constexpr std::array<std::string_view, 9> kPhysicalDriveStates = {
    "PDS_UNKNOWN", "PDS_ONLINE",  "PDS_HOTSPARE",          "PDS_FAILED",           "PDS_OFFLINE",
    "PDS_REBUILD", "PDS_MISSING", "PDS_UNCONFIGURED_GOOD", "PDS_UNCONFIGURED_BAD",
};

constexpr std::array<std::string_view, 10> kDriveGroupStates = {
    "DGS_UNKNOWN",  "DGS_OFFLINE", "DGS_OPTIMAL", "DGS_DEGRADED", "DGS_PARTIALLY_DEGRADED",
    "DGS_RECOVERY", "DGS_FAILED",  "DGS_INIT",    "DGS_RESYNC",   "DGS_RESCUE",
};

constexpr std::array<std::string_view, 6> kDriveGroupModes = {
    "DGM_UNKNOWN", "DGM_RAID0", "DGM_RAID1", "DGM_RAID10", "DGM_RAID5", "DGM_RAID6",
};

}  // namespace

std::string_view PhysicalDriveStateName(int value) { return NameAt(kPhysicalDriveStates, value); }
std::string_view DriveGroupStateName(int value) { return NameAt(kDriveGroupStates, value); }
std::string_view DriveGroupModeName(int value) { return NameAt(kDriveGroupModes, value); }

}  // namespace kvoutput
