// The running processes of the host, read from /proc.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// Base names of the executables of all running processes, or nothing when the
// process list cannot be read.
std::optional<std::vector<std::string>> RunningExecutables();

// True when some running process's executable base name equals name; also
// true when the list cannot be read (the caller then has to find out itself).
bool MaybeRunning(const std::string& name);

}  // namespace host
