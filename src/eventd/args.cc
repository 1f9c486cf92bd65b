#include "eventd/args.h"

#include "monitor/collect.h"

namespace eventd {

const char* const kUsage =
    "Usage: kavro-eventd [--config FILE] [--daemon-port N] [--oneshot] [--test]\n"
    "\n"
    "Watches the kavro daemon's event log and the states of its drive groups and\n"
    "physical drives, and tells every change on standard error (the journal), to\n"
    "the hooks in hook_dir and by mail to mail_to.\n"
    "\n"
    "  --config FILE      the configuration (default /etc/kavro/eventd.conf; when\n"
    "                     that is missing, the defaults)\n"
    "  --daemon-port N    the daemon's port, passed on to kavroctl\n"
    "  --oneshot          poll once, tell what changed and exit\n"
    "  --test             send a test notification through every output first;\n"
    "                     with --oneshot, only that\n"
    "  -h, --help         this text\n";

base::Result<Args> ParseArgs(const std::vector<std::string>& args) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    if (arg == "--oneshot" || arg == "--test") {
      (arg == "--oneshot" ? out.oneshot : out.test) = true;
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
    if (name == "--config") {
      target = &out.config;
    } else if (name == "--daemon-port") {
      target = &out.daemon_port;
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
    if (base::Error err = monitor::CheckPort(*out.daemon_port)) return err;
  }
  if (out.config && out.config->empty()) return base::Error::Plain("--config needs a file name");
  return out;
}

}  // namespace eventd
