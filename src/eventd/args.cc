/*
 * Turns the command line into an Args: a table ties each option name to the field it fills,
 * monitor::ScanOptions works through the arguments with it, and the port and file name are checked
 * afterwards. The first error is returned in place of the Args.
 */
#include "eventd/args.h"

#include "monitor/collect.h"
#include "monitor/options.h"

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
  // The entries hold pointers into out, so out must be declared before them and stay in place
  // until the scan is done.
  const std::vector<monitor::Option> options = {
      {.names = {"-h", "--help"}, .flag = &out.help},
      {.names = {"--oneshot"}, .flag = &out.oneshot},
      {.names = {"--test"}, .flag = &out.test},
      {.names = {"--config"}, .takes_value = true, .value = &out.config},
      {.names = {"--daemon-port"}, .takes_value = true, .value = &out.daemon_port},
  };
  if (base::Error err = monitor::ScanOptions(args, options)) return err;
  if (out.daemon_port) {
    if (base::Error err = monitor::CheckPort(*out.daemon_port)) return err;
  }
  // An absent --config stays nullopt and passes; one given an empty value, as in "--config=", is
  // refused.
  if (out.config && out.config->empty()) return base::Error::Plain("--config needs a file name");
  return out;
}

}  // namespace eventd
