// ID and device lists for shell completion, and the IDs a bulk call handled.
#pragma once

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kavroapi.pb.h"

namespace kvapi {

// Each returns the daemon's list in its order, empty when there is no client
// or the call fails.
std::vector<std::string> GetExistPDIDs();
std::vector<std::string> GetAvailableNVMes();
std::vector<std::string> GetExistDGIDs();
std::vector<std::string> GetExistVDIDs(uint32_t dg_id);

// The IDs that no failed status names, in input order (duplicates stay).
std::vector<uint32_t> FilterFailedIds(
    const std::vector<uint32_t>& ids,
    const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed);

}  // namespace kvapi
