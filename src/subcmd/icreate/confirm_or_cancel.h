// The last question of the interactive drive-group and virtual-drive
// creation.
#pragma once

#include <string>

#include "base/error.h"

namespace subcmd::icreate {

// Asks `question` (default no). No error for a yes; a no, or a failure to ask
// (echoed on standard output), gives "operation canceled" (code 1).
base::Error ConfirmOrCancel(const std::string& question);

}  // namespace subcmd::icreate
