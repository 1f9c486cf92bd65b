// gRPC's event engine, started only when a call needs it.
#pragma once

namespace kvapi {

// Makes every event engine gRPC creates from now on a lazy one; call before
// the first channel. Does nothing, and says so, when the build turns the
// lever off.
bool InstallLazyEventEngine();

}  // namespace kvapi
