#include "kvapi/library_end.h"

namespace kvapi {

// gRPC stays initialised until the process ends: its shutdown would only
// join the library's own threads, which a command about to exit need not
// wait for (a quarter of a millisecond per command on a busy host).
bool EndLibrary() { return false; }

}  // namespace kvapi
