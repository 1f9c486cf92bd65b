/*
 * Works out what follows from a RAID level: permitted member counts, capacity and tolerated
 * losses, along with rebuild speeds and message text. Capacity flows from a drive's bytes through
 * UsableBlocks to a member size, which DgBlocks multiplies by the result of DataMembers. An
 * unknown level is refused, or yields zero, false or "UNKNOWN", while an unknown rebuild speed is
 * treated as normal.
 */
#include "sim/common/rules.h"

#include <cstdio>

namespace sim {

double RebuildRate(kvapi::RebuildSpeed speed) {
  switch (speed) {
    case kvapi::RBS_LOW:
      return kRebuildRateLow;
    case kvapi::RBS_HIGH:
      return kRebuildRateHigh;
    default:
      return kRebuildRateNormal;
  }
}

std::string SpeedName(kvapi::RebuildSpeed speed) {
  switch (speed) {
    case kvapi::RBS_LOW:
      return "low";
    case kvapi::RBS_HIGH:
      return "high";
    default:
      return "normal";
  }
}

std::string ModeName(kvapi::DriveGroupMode mode) {
  switch (mode) {
    case kvapi::DGM_RAID0:
      return "RAID0";
    case kvapi::DGM_RAID1:
      return "RAID1";
    case kvapi::DGM_RAID10:
      return "RAID10";
    case kvapi::DGM_RAID5:
      return "RAID5";
    case kvapi::DGM_RAID6:
      return "RAID6";
    default:
      return "UNKNOWN";
  }
}

bool ValidMode(int mode) { return mode >= kvapi::DGM_RAID0 && mode <= kvapi::DGM_RAID6; }

grpc::Status CheckMemberCount(kvapi::DriveGroupMode mode, int n) {
  int min = 1;
  bool even = false;
  switch (mode) {
    case kvapi::DGM_RAID0:
      min = 1;
      break;
    case kvapi::DGM_RAID1:
      min = 2;
      break;
    case kvapi::DGM_RAID10:
      min = 4;
      even = true;
      break;
    case kvapi::DGM_RAID5:
      min = 3;
      break;
    case kvapi::DGM_RAID6:
      min = 4;
      break;
    default:
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                          "Unsupported DG mode " + std::to_string(static_cast<int>(mode)));
  }
  // PD IDs start at 0, so the highest ID plus one is the number of drives that can exist.
  const int max = kMaxPdId + 1;
  std::string name = ModeName(mode);
  if (n < min) {
    return grpc::Status(
        grpc::StatusCode::INVALID_ARGUMENT,
        name + " needs at least " + std::to_string(min) + " PDs, got " + std::to_string(n));
  }
  if (n > max) {
    return grpc::Status(
        grpc::StatusCode::INVALID_ARGUMENT,
        name + " takes at most " + std::to_string(max) + " PDs, got " + std::to_string(n));
  }
  // Only RAID10 sets even: 5 drives pass the minimum of 4 but would leave one without a mirror.
  if (even && n % 2 != 0) {
    return grpc::Status(
        grpc::StatusCode::INVALID_ARGUMENT,
        name + " needs an even number of PDs (mirrored pairs), got " + std::to_string(n));
  }
  return grpc::Status::OK;
}

// Six members give 6 for RAID0, 1 for RAID1, 3 for RAID10, 5 for RAID5 and 4 for RAID6. The guards
// on the parity levels keep the result from going negative, which DgBlocks would turn into a huge
// unsigned number.
int DataMembers(kvapi::DriveGroupMode mode, int n) {
  switch (mode) {
    case kvapi::DGM_RAID0:
      return n;
    case kvapi::DGM_RAID1:
      return n > 0 ? 1 : 0;
    case kvapi::DGM_RAID10:
      return n / 2;
    case kvapi::DGM_RAID5:
      return n > 1 ? n - 1 : 0;
    case kvapi::DGM_RAID6:
      return n > 2 ? n - 2 : 0;
    default:
      return 0;
  }
}

uint64_t UsableBlocks(uint64_t capacity, uint64_t restricted) {
  uint64_t cap = capacity / kBlock * kBlock;
  // Tested before the subtraction, which would wrap around on a drive smaller than the reserve.
  if (cap <= kMetadataReserve) return 0;
  uint64_t usable = cap - kMetadataReserve;
  // A restricted size can only lower the result, and 0 means no limit. A 1 GiB drive keeps 960
  // MiB, or 245760 blocks; restricted to 100.5 MiB it is rounded down to 100 MiB, or 25600 blocks.
  if (restricted > 0 && restricted < usable) usable = restricted;
  usable = usable / kMemberAlign * kMemberAlign;
  return usable / kBlock;
}

uint64_t DgBlocks(kvapi::DriveGroupMode mode, int n, uint64_t member_blocks) {
  return static_cast<uint64_t>(DataMembers(mode, n)) * member_blocks;
}

bool ServesData(kvapi::DriveGroupMode mode, const std::vector<bool>& unavailable) {
  int n = static_cast<int>(unavailable.size());
  int lost = 0;
  for (bool u : unavailable) lost += u ? 1 : 0;
  switch (mode) {
    case kvapi::DGM_RAID0:
      return lost == 0;
    case kvapi::DGM_RAID1:
      return lost < n;
    case kvapi::DGM_RAID10:
      // Counting losses is not enough here: losing positions 1 and 2 leaves a copy in each pair,
      // while losing 2 and 3 takes both copies of one.
      for (int i = 0; i + 1 < n; i += 2) {
        if (unavailable[static_cast<size_t>(i)] && unavailable[static_cast<size_t>(i) + 1]) {
          return false;
        }
      }
      return true;
    case kvapi::DGM_RAID5:
      return lost <= 1;
    case kvapi::DGM_RAID6:
      return lost <= 2;
    default:
      return false;
  }
}

std::string SizeText(uint64_t bytes) {
  static const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  auto v = static_cast<double>(bytes);
  int u = 0;
  // The bound on u keeps the index inside units. 960197124096 is divided three times and prints as
  // "960.2 GB".
  while (v >= 1000.0 && u < 6) {
    v /= 1000.0;
    ++u;
  }
  char buf[32];
  if (u == 0) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  }
  return buf;
}

}  // namespace sim
