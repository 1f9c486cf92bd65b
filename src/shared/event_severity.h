// The words of the daemon's event severities, as `list event` prints them and
// the simulator's event catalogue names them.
#pragma once

namespace shared {

// "INFO", "WARNING", "ERROR", "CRITICAL", "FATAL"; "UNKNOWN" for any other
// number.
const char* SeverityWord(int severity);

}  // namespace shared
