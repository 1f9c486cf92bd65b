// Lines for the journal: standard error, each line with the sd-daemon
// priority prefix, so `journalctl -p warning -u kavro-eventd` selects them.
#pragma once

#include <string_view>

#include "eventd/notification.h"

namespace eventd {

// One line per line of text (a control character other than the line break
// becomes a blank), each with the prefix of severity.
void Journal(Severity severity, std::string_view text);

}  // namespace eventd
