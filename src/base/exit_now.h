// Ending the process at once, with nothing more run in it: no atexit
// handlers, no static destructors, nothing of the threads still running
// (gRPC's). Whatever must reach a file or a stream is flushed first.
#pragma once

namespace base {

[[noreturn]] void ExitNow(int status);

}  // namespace base
