// Kept until every user includes shared/liveness.h directly.
#pragma once

#include "shared/liveness.h"

namespace kvapi {
using kvshared::kLivenessMask;
}  // namespace kvapi
