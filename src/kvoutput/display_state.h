// The state, progress and status texts that list and describe commands show
// for a physical drive or drive group.
#pragma once

#include <string>

#include "kavroapi.pb.h"
#include "shared/state_words.h"

namespace kvoutput {

// Each text is empty when it does not apply.
struct DisplayState {
  std::string state;
  std::string progress;
  std::string status;

  bool operator==(const DisplayState&) const = default;
};

using shared::TransformState;

// A value the protocol has no name for shows as its number in decimal, and a
// progress whose end position is zero shows as "0.00%".
DisplayState GetPDIState(const kvapi::PhysicalDriveInfo& pd);
DisplayState GetPDAState(const kvapi::PhysicalDriveAbstract& pd);
DisplayState GetDGIState(const kvapi::DriveGroupInfo& dg);
DisplayState GetDGAState(const kvapi::DriveGroupAbstract& dg);

}  // namespace kvoutput
