// Replacing a file's contents so that readers and crashes see either the old
// or the new contents, never a torn or empty file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace host {

// Writes data to a new temporary file in path's directory, flushes it to the
// device and renames it over path. The file gets mode whether it existed or
// not, so a file that holds secrets never keeps looser bits. On failure path is untouched and no
// temporary file is left behind. Errors are plain and name path.
kv::Error AtomicWriteFile(const std::string& path, std::string_view data, mode_t mode);

// Removes the temporary files that interrupted AtomicWriteFile calls for path
// left in its directory. Only for a caller that alone writes path (under a
// lock), since another writer's temporary file looks the same. Best effort.
void RemoveStaleTemporaries(const std::string& path);

// Creates dir and its missing parents with mode (like mkdir -p).
kv::Error MakeDirs(const std::string& dir, mode_t mode);

}  // namespace host
