// The simulator's RAID rules as pure functions: member counts, capacity per
// level, fault tolerance, progress speeds. sim/README.md documents them.
#pragma once

#include <grpcpp/support/status.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kavroapi.pb.h"
#include "shared/id_space.h"

namespace sim {

inline constexpr int kMaxPdId = static_cast<int>(shared::kLastDaemonPdId);
inline constexpr int kMaxDgId = static_cast<int>(shared::kLastDaemonDgId);
inline constexpr int kMaxVdId = static_cast<int>(shared::kLastDaemonVdId);
inline constexpr uint64_t kBlock = 4096;                   // DG and VD capacity unit
inline constexpr uint64_t kSector = shared::kSectorBytes;  // PD size and position unit
inline constexpr uint64_t kMetadataReserve = 64ULL << 20;  // tail of every PD kept for metadata
inline constexpr uint64_t kMemberAlign = 1ULL << 20;       // member size granularity
inline constexpr uint64_t kMinRestrictedSize = 100ULL << 20;

// Progress speeds in bytes of each member per simulated second (wall clock
// times --time-scale). A default 960 GB member rebuilds in about 40 s at
// "normal" speed.
inline constexpr double kRebuildRateLow = 8e9;
inline constexpr double kRebuildRateNormal = 24e9;
inline constexpr double kRebuildRateHigh = 48e9;
inline constexpr double kInitRateBackground = 24e9;
inline constexpr double kInitRateForeground = 48e9;
inline constexpr double kResyncRate = 24e9;
inline constexpr double kCcRate = 32e9;

double RebuildRate(kvapi::RebuildSpeed speed);
std::string SpeedName(kvapi::RebuildSpeed speed);  // "low", "normal", "high"

// "RAID5" for DGM_RAID5.
std::string ModeName(kvapi::DriveGroupMode mode);
bool ValidMode(int mode);

// OK, or INVALID_ARGUMENT naming the rule: RAID0 1-32 PDs, RAID1 2-32,
// RAID10 an even number from 4 to 32, RAID5 3-32, RAID6 4-32.
grpc::Status CheckMemberCount(kvapi::DriveGroupMode mode, int members);

// Members whose capacity holds data (the rest is redundancy).
int DataMembers(kvapi::DriveGroupMode mode, int members);

// Usable 4096-byte blocks of a PD: its capacity rounded down to 4096 bytes,
// less the 64 MiB metadata reserve, limited to the restricted size when one
// is set, rounded down to 1 MiB. 0 when nothing is left.
uint64_t UsableBlocks(uint64_t capacity_bytes, uint64_t restricted_bytes);

// Capacity of a DG in blocks: DataMembers × the smallest member's usable blocks.
uint64_t DgBlocks(kvapi::DriveGroupMode mode, int members, uint64_t member_blocks);

// Whether a DG still serves its data with the members marked unavailable
// (lost or not yet rebuilt), by position. RAID10 mirrors positions 0+1, 2+3...
bool ServesData(kvapi::DriveGroupMode mode, const std::vector<bool>& unavailable);

// Size text in decimal units for messages ("960.1 GB").
std::string SizeText(uint64_t bytes);

}  // namespace sim
