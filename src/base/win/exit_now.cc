#include "base/exit_now.h"

#include <cstdlib>

namespace base {

// The runtime's _exit is ExitProcess, which first ends the other threads and
// then runs every module's detach notifications in this one, while those
// threads may still be in the middle of being ended: under Wine that
// teardown races and the process can die of SIGSEGV, hang, or end with a
// killed thread's status 0 instead of ours. Terminating the process itself
// is what POSIX _exit means: the status given, nothing run in between.
void ExitNow(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::abort();  // not reached: TerminateProcess does not return for the caller
}

}  // namespace base
