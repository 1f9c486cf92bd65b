// What becomes of gRPC when the command's connection closes: each platform's
// own (library_end.cc, win/library_end.cc).
#pragma once

namespace kvapi {

// Called once the channel is gone. True when gRPC was shut down, and must be
// initialised again before another connection; false when it stays up until
// the process ends.
bool EndLibrary();

}  // namespace kvapi
