#include "monitor/args.h"

#include "base/parse_int.h"
#include "monitor/collect.h"

namespace monitor {

base::Result<ToolArgs> ParseToolArgs(const std::vector<std::string>& args, Tool tool) {
  ToolArgs out;
  out.timeout_seconds = tool == Tool::kCheck ? kCheckTimeout : kMetricsTimeout;
  std::optional<std::string> timeout;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    if (arg == "-V" || arg == "--version") {
      out.version = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    std::optional<std::string>* target = nullptr;
    if (name == "--daemon-port") {
      target = &out.daemon_port;
    } else if (name == "-t" || name == "--timeout") {
      target = &timeout;
    } else if (tool == Tool::kMetrics && (name == "-o" || name == "--output")) {
      target = &out.output;
    } else if (tool == Tool::kCheck && (name == "-w" || name == "--warning")) {
      target = &out.warning;
    } else if (tool == Tool::kCheck && (name == "-c" || name == "--critical")) {
      target = &out.critical;
    } else {
      return base::Error::Plain("unknown argument \"" + arg + "\"");
    }
    if (!has_value) {
      if (i + 1 == args.size()) return base::Error::Plain(name + " needs a value");
      value = args[++i];
    }
    *target = value;
  }
  if (out.daemon_port) {
    if (base::Error err = CheckPort(*out.daemon_port)) return err;
  }
  if (timeout) {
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
