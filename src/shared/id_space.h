// The ID space of drives and drive groups, shared by the client and the
// simulator. The daemon owns PDs 0-31 and DGs 0-3; higher IDs name MD-backed
// PDs and DGs, which the client reads from the MD configuration instead.
#pragma once

#include <bit>
#include <cstdint>

namespace shared {

inline constexpr uint32_t kFirstDaemonPdId = 0;
inline constexpr uint32_t kLastDaemonPdId = 31;
inline constexpr uint32_t kFirstDaemonDgId = 0;
inline constexpr uint32_t kLastDaemonDgId = 3;
inline constexpr uint32_t kFirstDaemonVdId = 0;
inline constexpr uint32_t kLastDaemonVdId = 31;

inline constexpr uint32_t kFirstMDPdId = kLastDaemonPdId + 1;
inline constexpr uint32_t kFirstMDDgId = kLastDaemonDgId + 1;

// Drive sizes and positions travel as counts of these.
inline constexpr uint64_t kSectorBytes = 512;

// `delete physical_drive` admits the first two IDs past the daemon's range on
// purpose: they name imported bootable PDs, which it refuses by name (they go
// away only with their DG) instead of calling them malformed.
inline constexpr uint32_t kFirstImportedBootPdId = kFirstMDPdId;
inline constexpr uint32_t kLastImportedBootPdId = kFirstMDPdId + 1;

// The narrowest signed width, in bits, that holds every value from 0 to max.
constexpr int SignedBitWidth(uint32_t max) { return static_cast<int>(std::bit_width(max)) + 1; }

// A DG ID typed as one number (describe, delete virtual_drive) is read as a
// signed number just wide enough to reach the first MD-backed DG (4 bits:
// -8 to 7).
inline constexpr int kDgIdArgBits = SignedBitWidth(kFirstMDDgId);

// `delete drive_group` takes IDs up to the first MD-backed DG and no further.
inline constexpr uint32_t kLastDeletableDgId = kFirstMDDgId;

enum class IdKind { kPd, kDg };

// Who answers for an ID: the daemon, or the MD configuration. Negative IDs
// (filters meaning "any") belong to the daemon.
constexpr bool IsMDBacked(IdKind kind, int64_t id) {
  return id >= (kind == IdKind::kPd ? int64_t{kFirstMDPdId} : int64_t{kFirstMDDgId});
}

}  // namespace shared
