// The running processes of the host, read from /proc.
#pragma once

#include <string>

namespace host {

// True when some running process's executable base name equals name; also
// true when the list cannot be read (the caller then has to find out itself).
bool MaybeRunning(const std::string& name);

}  // namespace host
