// check_kavro: the worst drive-group or physical-drive state, and the drives'
// health, as one status line with performance data, exit 0 OK, 1 WARNING,
// 2 CRITICAL, 3 UNKNOWN.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "monitor/args.h"
#include "monitor/collect.h"
#include "monitor/verdict.h"

namespace {

// The default of 10 seconds is written out here, apart from kCheckTimeout, so the two have to
// change together.
constexpr const char* kUsage =
    "Usage: check_kavro [-t SECONDS] [-w WEAR[,TEMP]] [-c WEAR[,TEMP]] [--daemon-port N]\n"
    "\n"
    "Reports the worst state of the kavro drive groups and physical drives:\n"
    "OK, WARNING (redundancy reduced or being restored, a lost drive, errors\n"
    "found by a consistency check, a drive's SMART critical warning), CRITICAL\n"
    "(a drive group degraded, failed or offline, or the daemon not answering in\n"
    "time) or UNKNOWN (the state could not be read). -w and -c judge each\n"
    "drive's wear (SMART percentage used) and temperature (degrees Celsius) by\n"
    "threshold ranges: 80 (above 80), 10: (below 10), ~:80, 10:80, @10:80.\n"
    "\n"
    "  -t, --timeout SECONDS   give up after SECONDS, CRITICAL (default 10)\n"
    "  -w, --warning WEAR[,TEMP]   WARNING thresholds, e.g. 80,60\n"
    "  -c, --critical WEAR[,TEMP]  CRITICAL thresholds, e.g. 90,70\n"
    "      --daemon-port N     the daemon's port, passed on to kavroctl\n"
    "  -V, --version           the version\n"
    "  -h, --help              this text\n";

// Every verdict leaves through here: one line on stdout, and the status's numeric value as the
// exit code, which is why the values of monitor::Status must stay the plugin codes.
int Report(const monitor::Verdict& verdict) {
  std::printf("%s\n", verdict.line.c_str());
  std::fflush(stdout);
  return static_cast<int>(verdict.status);
}

monitor::Verdict UsageError(const std::string& message) {
  return monitor::Unknown(message + "; see --help");
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before the arguments are parsed, so the time-out covers the whole run and not just the
  // kavroctl calls.
  const auto start = std::chrono::steady_clock::now();
  auto args = monitor::ParseToolArgs(std::vector<std::string>(argv + 1, argv + argc),
                                     monitor::Tool::kCheck);
  if (!args.Ok()) return Report(UsageError(args.Err().Message()));
  if (args->help) {
    std::fputs(kUsage, stdout);
    // Exits with the UNKNOWN status, so a monitoring system that runs the plugin with this option
    // does not read the help text as a healthy result.
    return static_cast<int>(monitor::Status::kUnknown);
  }
  if (args->version) {
    std::printf("check_kavro %s\n", build_info::kClientVersion);
    return static_cast<int>(monitor::Status::kUnknown);
  }
  monitor::Thresholds thresholds;
  // The pairs hold pointers, so the parsed value lands directly in thresholds although the list
  // itself is a temporary. An option that was not given leaves its default-constructed thresholds
  // alone.
  for (auto [text, target] : {std::pair{&args->warning, &thresholds.warning},
                              std::pair{&args->critical, &thresholds.critical}}) {
    if (!*text) continue;
    auto parsed = monitor::ParseHealthThresholds(**text);
    if (!parsed.Ok()) return Report(UsageError(parsed.Err().Message()));
    *target = std::move(*parsed);
  }
  auto kavroctl = monitor::FindKavroctl();
  if (!kavroctl.Ok()) return Report(monitor::Unknown(kavroctl.Err().Message()));
  // The fields are filled by position, so their order in CollectOptions matters. Without details
  // the virtual drives, consistency check and event log are not queried; health keeps its default
  // of true, so each PD still costs one describe.
  auto snapshot = monitor::Collect({*kavroctl, args->daemon_port, /*details=*/false,
                                    start + std::chrono::seconds(args->timeout_seconds),
                                    args->timeout_seconds});
  // Only a kavroctl that cannot be run or prints no record ends here. A daemon that is down or too
  // slow still yields a snapshot, and Judge decides its status.
  if (!snapshot.Ok()) return Report(monitor::Unknown(snapshot.Err().Message()));
  return Report(monitor::Judge(*snapshot, thresholds));
}
