#include "base/dir_listing.h"

#include <fcntl.h>

#include <cerrno>

namespace base {

UniqueDir ListingOf(int dir_fd) {
  const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return UniqueDir(nullptr);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(copy);
    errno = saved;
  }
  return UniqueDir(dir);
}

}  // namespace base
