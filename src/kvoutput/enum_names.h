// The protocol's names of the enum values the client prints.
//
// protobuf's generated *_Name() functions look the name up in the descriptor
// pool, and the first lookup builds the pool for the whole protocol file: more
// than half of the instructions of a short command. These tables answer the
// same names without it; a unit test holds them equal to the descriptors.
#pragma once

#include <string_view>

namespace kvoutput {

// The value's name ("PDS_ONLINE"), or "" when the protocol has none.
std::string_view PhysicalDriveStateName(int value);
std::string_view DriveGroupStateName(int value);
std::string_view DriveGroupModeName(int value);

}  // namespace kvoutput
