// kavro-eventd's run: configuration, saved state, the poll loop, delivery
// to the journal, the hooks and mail, and the signals (SIGTERM and SIGINT
// stop after the current poll, SIGHUP re-reads the configuration).
#pragma once

#include "eventd/args.h"

namespace eventd {

// The exit status: 0, or 1 when the configuration or the state directory
// is unusable, or when --test could not deliver through every output.
int RunEventd(const Args& args);

}  // namespace eventd
