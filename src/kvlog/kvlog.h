// The diagnostic log: a size-rotated file under the installation's log
// directory and a coloured console sink on standard error, each with its own
// minimum level (both start at info).
//
// Built for a process that runs one command and exits: no spdlog registry,
// no background threads, and no file-system access until the first file
// entry is written.
#pragma once

#include <spdlog/logger.h>

#include <string>
#include <utility>

#include "kvlog/level.h"

namespace kvlog {

// Builds the sinks and the three loggers. Calling it again rebuilds them
// (the level switches keep their values).
void New();

// Flushes all loggers and closes the log file if one is open; a later entry
// opens it again.
void Free();

// The level switches; safe to change while loggers are in use.
void SetConsoleLevel(Level level);
void SetFileLevel(Level level);
Level ConsoleLevel();
Level FileLevel();

// The log file's path (under the host root when one is set).
std::string LogFilePath();

// Console sink only, no name.
spdlog::logger& Console();
// File sink only, named "kavroctl[<pid>]".
spdlog::logger& File();
// Both sinks, same name as File().
spdlog::logger& Combo();

// One info entry through File(). The format uses fmt syntax ("{}"), checked
// at compile time.
template <typename... Args>
void FileInfof(fmt::format_string<Args...> format, Args&&... args) {
  File().info(format, std::forward<Args>(args)...);
}

}  // namespace kvlog
