// windowslib's Api made of the real Windows calls (Windows builds only).
#pragma once

#include <memory>

#include "subcmd/restore/windowslib/windowslib.h"

namespace subcmd::restore::windowslib {

std::unique_ptr<Api> NewSystemApi();

}  // namespace subcmd::restore::windowslib
