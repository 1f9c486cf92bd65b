// Small file reads shared by the MD configuration and state readers.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace mdutil {

// The whole file; on failure nothing, *err set to the errno and *message to
// "open <path>: <reason>" or "read <path>: <reason>".
std::optional<std::string> ReadWholeFile(const std::string& path, int* err,
                                         std::string* message = nullptr);

// The file with white space trimmed at both ends, or "" when it cannot be read.
std::string ReadTrimmedOrEmpty(const std::string& path);

// A symbolic link's text, or nothing.
std::optional<std::string> ReadLink(const std::string& path);

}  // namespace mdutil
