#include "kvapi/library_end.h"

#include <grpc/grpc.h>

namespace kvapi {

// Closing the channel wakes gRPC's timer threads, and those it no longer
// needs end on their own. Under Wine, a thread still ending when the process
// is terminated takes the termination signal after its thread data is gone
// and crashes the process (SIGSEGV) after all its output: the library's
// shutdown joins every thread of its own before the exit.
bool EndLibrary() {
  grpc_shutdown_blocking();
  return true;
}

}  // namespace kvapi
