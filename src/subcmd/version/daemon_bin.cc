/*
 * Passes the fixed daemon path through host::Resolve on each call.
 */
#include "subcmd/version/daemon_bin.h"

#include "host/paths.h"

namespace common {

std::string KavroServerBin() { return host::Resolve(host::fixed::kDaemonExecutable); }

}  // namespace common
