/*
 * Parses the words from left to right and checks the collected values only afterwards, so a
 * repeated option is judged by its last value. A help option does not stop the pass, and a wrong
 * word after it still gives an error.
 */
#include "monitor/args.h"

#include "monitor/collect.h"

namespace monitor {

kv::Result<ToolArgs> ParseToolArgs(const std::vector<std::string>& args, bool allow_output) {
  ToolArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Only words with two dashes are split at "=", so "-o=x" is an unknown argument.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    std::optional<std::string>* target = nullptr;
    if (name == "--daemon-port") {
      target = &out.daemon_port;
    } else if (allow_output && (name == "-o" || name == "--output")) {
      target = &out.output;
    } else {
      return kv::Error::Plain("unknown argument \"" + arg + "\"");
    }
    if (!has_value) {
      if (i + 1 == args.size()) return kv::Error::Plain(name + " needs a value");
      // The next word is taken whatever it looks like, even with a leading dash.
      value = args[++i];
    }
    *target = value;
  }
  if (out.daemon_port) {
    if (kv::Error err = CheckPort(*out.daemon_port)) return err;
  }
  if (out.output && out.output->empty()) return kv::Error::Plain("-o needs a file name");
  return out;
}

}  // namespace monitor
