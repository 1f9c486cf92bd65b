/*
 * Maps a protocol severity number to its printed word; the results are string literals, so callers
 * have nothing to free.
 */
#include "shared/event_severity.h"

#include "kavroapi.pb.h"

namespace shared {

const char* SeverityWord(int severity) {
  switch (severity) {
    case kvapi::EVS_INFO:
      return "INFO";
    case kvapi::EVS_WARN:
      return "WARNING";
    case kvapi::EVS_ERROR:
      return "ERROR";
    case kvapi::EVS_CRITICAL:
      return "CRITICAL";
    case kvapi::EVS_FATAL:
      return "FATAL";
    default:
      return "UNKNOWN";
  }
}

}  // namespace shared
