// A directory stream over a directory descriptor the caller keeps.
#pragma once

#include "base/fd.h"

namespace base {

// A stream of its own over a copy of dir_fd (close-on-exec), which stays the
// caller's; none when the copy or the stream cannot be made (errno says why),
// and then the copy is closed too.
UniqueDir ListingOf(int dir_fd);

}  // namespace base
