// The text rules of the MD state reader, apart from the files they read so
// that they can be checked on their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace mdutil {

// s without white space at either end.
std::string_view TrimSpace(std::string_view s);

// "KEY=VALUE" lines (split at line feeds, at the first '=', nothing trimmed);
// lines without '=' are skipped and a later key replaces an earlier one.
std::map<std::string, std::string> ParseKeyValuePairs(std::string_view text);

// A decimal integer with an optional sign and nothing else, or 0.
int64_t ParseInt(std::string_view s);
// Decimal digits and nothing else, or 0.
uint64_t ParseUint(std::string_view s);

// Drops an NVMe partition suffix: when the last path element starts with
// "nvme" and holds a 'p', everything from that 'p' on goes
// (/dev/nvme0n1p2 -> /dev/nvme0n1). Other paths come back unchanged.
std::string TrimPartitionSuffix(std::string_view path);

// True when name ends in "nvme<digits>n<digits>" (a namespace block device,
// not a partition or a controller path).
bool IsNvmeNamespaceName(std::string_view name);

// The device name of a member link such as "dev-nvme0n1p2": the text between
// the first and the second hyphen; false when there is no hyphen.
bool MemberDeviceName(std::string_view link, std::string* name);

// Rebuild progress from sync_completed ("done / total" in sectors).
struct SyncProgress {
  uint64_t pos = 0;    // sectors done
  double percent = 0;  // 100 * done / total
};
SyncProgress ParseSyncCompleted(std::string_view text);

// The array state word from the trimmed array_state, degraded and
// sync_completed texts; progress is filled only for "REBUILD".
std::string ArrayState(std::string_view array_state, std::string_view degraded,
                       std::string_view sync_completed, SyncProgress* progress);

// The PD state word of a member's kernel state text.
std::string PDStateOfMember(std::string_view member_state);

}  // namespace mdutil
