// Reading the daemon's state by running kavroctl with --format json (the
// documented records are the contract; tables are never parsed).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "monitor/snapshot.h"

namespace monitor {

// kavroctl next to the running program (so a build tree or an installation
// uses its own client), else the first one on PATH.
base::Result<std::string> FindKavroctl();

// Checks a --daemon-port value (1 to 65535) before any kavroctl run, so a
// typo is a usage error rather than a reading of a daemon that is down.
base::Error CheckPort(const std::string& text);

struct CollectOptions {
  std::string kavroctl;
  std::optional<std::string> daemon_port;  // passed on as --daemon-port
  bool details = true;                     // also VDs, the consistency check and the event log
  // Every run ends by then; a run still going is killed, and the snapshot
  // says the daemon did not answer in timeout_seconds.
  std::chrono::steady_clock::time_point deadline;
  unsigned timeout_seconds = 0;
  bool health = true;  // each PD's SMART log (one describe per PD)
};

// One kavroctl command's record (--format json and the daemon port are
// added), or an error naming the command when it cannot be run, prints no
// record or is still running at the deadline.
base::Result<Envelope> RunRecord(const CollectOptions& options,
                                 const std::vector<std::string>& args);

// Runs the kavroctl commands one after another: the PD and DG lists, with
// health each PD's SMART log (describe physical_drive), and with details the
// rest. Fails only when kavroctl cannot be run or prints no record at all; a
// daemon that does not answer, or not before the deadline, is a snapshot
// with up false, and a command the daemon fails leaves its part out with the
// reason in errors.
base::Result<Snapshot> Collect(const CollectOptions& options);

}  // namespace monitor
