// The words that show a drive's or drive group's state, as the client prints
// them and the simulator quotes them in its messages.
#pragma once

#include <string>
#include <string_view>

namespace shared {

// The part of an enum value's name after its first underscore
// ("DGM_RAID10" -> "RAID10"); a text without an underscore is returned as it
// is.
std::string TransformState(std::string_view name);

// The state word of an enum value's name, or the value in decimal when the
// protocol has no name for it (an empty name).
std::string StateWordOr(std::string_view name, int value);

}  // namespace shared
