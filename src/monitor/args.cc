/*
 * Turns the command line of either tool into a ToolArgs: the options are scanned into text first,
 * then port, time-out and output name are checked, and the first problem is returned as the error.
 */
#include "monitor/args.h"

#include "base/parse_int.h"
#include "monitor/collect.h"
#include "monitor/options.h"

namespace monitor {

base::Result<ToolArgs> ParseToolArgs(const std::vector<std::string>& args, Tool tool) {
  ToolArgs out;
  out.timeout_seconds = tool == Tool::kCheck ? kCheckTimeout : kMetricsTimeout;
  std::optional<std::string> timeout;
  // The entries point into out and timeout, so both have to stay in place until ScanOptions
  // returns.
  std::vector<Option> options = {
      {.names = {"-h", "--help"}, .flag = &out.help},
      {.names = {"-V", "--version"}, .flag = &out.version},
      {.names = {"--daemon-port"}, .takes_value = true, .value = &out.daemon_port},
      {.names = {"-t", "--timeout"}, .takes_value = true, .value = &timeout},
  };
  if (tool == Tool::kMetrics) {
    options.push_back({.names = {"-o", "--output"}, .takes_value = true, .value = &out.output});
  } else {
    options.push_back({.names = {"-w", "--warning"}, .takes_value = true, .value = &out.warning});
    options.push_back({.names = {"-c", "--critical"}, .takes_value = true, .value = &out.critical});
  }
  if (base::Error err = ScanOptions(args, options)) return err;
  if (out.daemon_port) {
    if (base::Error err = CheckPort(*out.daemon_port)) return err;
  }
  if (timeout) {
    // 1 and 3600 pass, 0 and 3601 fail. The limit also keeps the cast to unsigned below from
    // losing anything.
    auto seconds = base::ParseUint(*timeout, 32);
    if (!seconds.Ok() || *seconds == 0 || *seconds > kMaxTimeout) {
      return base::Error::Plain("invalid --timeout \"" + *timeout + "\": seconds from 1 to " +
                                std::to_string(kMaxTimeout));
    }
    out.timeout_seconds = static_cast<unsigned>(*seconds);
  }
  if (out.output && out.output->empty()) return base::Error::Plain("-o needs a file name");
  return out;
}

}  // namespace monitor
