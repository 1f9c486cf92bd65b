// What kavro-eventd keeps between runs, in state_dir/state.json: the event
// cursor, the last states of the DGs and PDs, the daemon's reachability and
// the mail held back. Written atomically (host/atomic_file) after each
// poll's notifications went out, so a crash repeats at most that poll's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "eventd/mail.h"
#include "eventd/watch.h"

namespace eventd {

struct SavedState {
  Watched watched;
  MailBook mail;
};

std::string EncodeState(const SavedState& state);
base::Result<SavedState> DecodeState(std::string_view text);

// Creates dir (mode 0700) when missing; an existing one must be a directory
// of this process's user that its group and others cannot write.
base::Error PrepareStateDir(const std::string& dir);

std::string StateFile(const std::string& dir);

// nullopt when nothing was saved yet.
base::Result<std::optional<SavedState>> LoadState(const std::string& dir);
base::Error SaveState(const std::string& dir, const std::string& encoded);

}  // namespace eventd
