// check_kavro: the worst drive-group or physical-drive state as one status
// line with performance data, exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/args.h"
#include "monitor/collect.h"
#include "monitor/verdict.h"

namespace {

constexpr const char* kUsage =
    "Usage: check_kavro [--daemon-port N]\n"
    "\n"
    "Reports the worst state of the kavro drive groups and physical drives:\n"
    "OK, WARNING (redundancy reduced or being restored, a lost drive, errors\n"
    "found by a consistency check), CRITICAL (a drive group degraded, failed or\n"
    "offline, or the daemon not answering) or UNKNOWN (the state could not be\n"
    "read).\n"
    "\n"
    "      --daemon-port N the daemon's port, passed on to kavroctl\n"
    "  -h, --help          this text\n";

// Printing the line and deriving the exit status from one verdict keeps the two in agreement.
int Report(const monitor::Verdict& verdict) {
  std::printf("%s\n", verdict.line.c_str());
  std::fflush(stdout);
  return static_cast<int>(verdict.status);
}

}  // namespace

int main(int argc, char** argv) {
  auto args = monitor::ParseToolArgs(std::vector<std::string>(argv + 1, argv + argc),
                                     /*allow_output=*/false);
  // Argument errors go to standard output as a status line too, because monitoring systems read a
  // check's result there.
  if (!args.Ok()) return Report(monitor::Unknown(args.Err().Message() + "; see --help"));
  if (args->help) {
    std::fputs(kUsage, stdout);
    // Help exits with UNKNOWN, so a check configured with it by mistake does not count as OK.
    return static_cast<int>(monitor::Status::kUnknown);
  }
  auto kavroctl = monitor::FindKavroctl();
  if (!kavroctl.Ok()) return Report(monitor::Unknown(kavroctl.Err().Message()));
  auto snapshot = monitor::Collect({*kavroctl, args->daemon_port, /*details=*/false});
  // An error here means that the first kavroctl command could not be run or its output not read. A
  // daemon that does not answer still yields a snapshot, which Judge rates.
  if (!snapshot.Ok()) return Report(monitor::Unknown(snapshot.Err().Message()));
  return Report(monitor::Judge(*snapshot));
}
