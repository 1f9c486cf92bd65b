#pragma once

#include <string>

namespace common {

// The daemon executable, run with -v when the daemon does not answer.
std::string KavroServerBin();

}  // namespace common
