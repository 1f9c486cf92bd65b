#pragma once

#include <spdlog/common.h>

namespace kvlog {

// Ascending severity. The tool never logs above info; the three most severe
// levels of the tag table (dpanic, panic, fatal) share spdlog's single
// "critical" level and are all tagged "[FATAL]".
enum class Level { kDebug, kInfo, kWarn, kError, kFatal };

inline spdlog::level::level_enum ToSpdlog(Level level) {
  switch (level) {
    case Level::kDebug:
      return spdlog::level::debug;
    case Level::kInfo:
      return spdlog::level::info;
    case Level::kWarn:
      return spdlog::level::warn;
    case Level::kError:
      return spdlog::level::err;
    case Level::kFatal:
      return spdlog::level::critical;
  }
  return spdlog::level::info;
}

// spdlog's trace folds into debug; "off" never reaches a sink.
inline Level FromSpdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return Level::kDebug;
    case spdlog::level::info:
      return Level::kInfo;
    case spdlog::level::warn:
      return Level::kWarn;
    case spdlog::level::err:
      return Level::kError;
    default:
      return Level::kFatal;
  }
}

}  // namespace kvlog
