// kavro-metrics: the daemon's state as Prometheus text exposition, on
// standard output or written atomically to a file for the node exporter's
// textfile collector.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "host/atomic_file.h"
#include "monitor/args.h"
#include "monitor/collect.h"
#include "monitor/exposition.h"
#include "monitor/metrics.h"

namespace {

constexpr const char* kUsage =
    "Usage: kavro-metrics [-o FILE] [-t SECONDS] [--daemon-port N]\n"
    "\n"
    "Reads the kavro daemon's state and the drives' SMART logs through kavroctl\n"
    "and prints them as Prometheus metrics. With -o the file is replaced\n"
    "atomically (mode 0644), for the node exporter's textfile collector; no\n"
    "symbolic link on the way to FILE is followed. A daemon that does not\n"
    "answer, or not within the time-out, is reported as kavro_up 0 and is no\n"
    "failure.\n"
    "\n"
    "  -o, --output FILE       write FILE instead of standard output\n"
    "  -t, --timeout SECONDS   give up on the daemon after SECONDS (default 30)\n"
    "      --daemon-port N     the daemon's port, passed on to kavroctl\n"
    "  -V, --version           the version\n"
    "  -h, --help              this text\n";

// Returns the code it is given, so a caller can report and leave in one statement. main also calls
// it with 0 just to print a line and carries on.
int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "kavro-metrics: %s\n", message.c_str());
  return code;
}

}  // namespace

// Exit codes: 2 for a bad command line, 1 when kavroctl is not found, collecting fails or the
// output cannot be written, 0 otherwise. A snapshot with up false is rendered like any other.
int main(int argc, char** argv) {
  // Taken before anything else, so the deadline and the reported duration both count from program
  // start. The steady clock does not jump when the system time is set.
  const auto start = std::chrono::steady_clock::now();
  auto args = monitor::ParseToolArgs(std::vector<std::string>(argv + 1, argv + argc),
                                     monitor::Tool::kMetrics);
  if (!args.Ok()) {
    std::fputs(kUsage, stderr);
    return Fail(args.Err().Message(), 2);
  }
  // Help and version come before the search for kavroctl, so both work where it is not installed.
  if (args->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args->version) {
    std::printf("kavro-metrics %s\n", build_info::kClientVersion);
    return 0;
  }
  auto kavroctl = monitor::FindKavroctl();
  if (!kavroctl.Ok()) return Fail(kavroctl.Err().Message(), 1);

  auto snapshot = monitor::Collect({*kavroctl, args->daemon_port, /*details=*/true,
                                    start + std::chrono::seconds(args->timeout_seconds),
                                    args->timeout_seconds});
  if (!snapshot.Ok()) return Fail(snapshot.Err().Message(), 1);
  // The journal keeps what could not be read; the metrics say which part.
  for (const std::string& error : snapshot->errors) Fail(error, 0);

  // Stops before rendering and writing, because the duration is itself part of the text. The unit
  // is seconds with a fraction, for example 1.25.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const std::string text = monitor::RenderExposition(
      monitor::BuildMetrics(*snapshot, took.count(), build_info::kClientVersion));
  if (!args->output) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing here lets a failure to write the buffered text become exit code 1; the implicit
    // flush at exit could not change the code.
    return std::fflush(stdout) == 0 ? 0 : Fail("cannot write standard output", 1);
  }
  // The node exporter runs as another user and must be able to read it.
  if (base::Error err = host::AtomicWriteFileNoFollow(*args->output, text, 0644)) {
    return Fail(err.Message(), 1);
  }
  return 0;
}
