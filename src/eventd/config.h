// kavro-eventd's configuration: `key = value` lines and `#` comments, read
// from /etc/kavro/eventd.conf unless --config names another file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "eventd/notification.h"

namespace eventd {

struct Config {
  int interval = 30;                 // seconds between polls
  int down_after = 2;                // polls in a row without an answer before daemon-down
  std::string hook_dir;              // default /etc/kavro/eventd.d
  int hook_timeout = 30;             // seconds each hook (and each mail) may take
  std::vector<std::string> mail_to;  // no mail when empty
  std::vector<std::string> mail_command = {"/usr/sbin/sendmail", "-t"};
  Severity mail_min_severity = Severity::kWarning;
  int notify_interval = 3600;  // at most one mail per class and component this often; 0: no limit
  std::string state_dir;       // default /var/lib/kavro-eventd
};

// The defaults, with the host paths resolved (host/paths).
Config DefaultConfig();

// The default configuration file, resolved.
std::string DefaultConfigFile();

// Reads the lines of text; file names it in errors ("FILE:LINE: KEY: ...").
base::Result<Config> ParseConfig(std::string_view text, const std::string& file);

// Reads path. A missing file gives the defaults when missing_ok; a file that
// is not a regular file, cannot be read, or that a user other than this
// process's could have written (owner or group/other write bits) is an error.
base::Result<Config> LoadConfig(const std::string& path, bool missing_ok);

}  // namespace eventd
