// The temporary files through which a file is replaced whole: their names,
// their removal when a signal ends the process, and the removal of those a
// killed run left behind.
//
// A temporary file is `.NAME.tmp-XXXXXX` (six letters or digits) next to its
// target NAME. Its writer holds an exclusive flock on it from the moment it
// is created until it is renamed or removed, so a temporary file that nobody
// holds belongs to no running writer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fd.h"

namespace host {

// A temporary file younger than this is left alone even when nobody holds
// it: its writer may be between creating it and taking the lock.
inline constexpr std::chrono::seconds kStaleTemporaryAge{10};

// Whether entry is named like one of target's temporary files.
bool IsTemporaryName(std::string_view entry, std::string_view target);

// A temporary file created exclusively (never through a symbolic link) with
// mode 0600 in the open directory dir_fd, locked by this process.
struct Temporary {
  base::UniqueFd fd;
  std::string name;
};
// open_flags adds to O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC (O_WRONLY,
// O_RDWR, ...). Errors are plain: "open <shown>: <reason>".
base::Result<Temporary> CreateTemporaryAt(int dir_fd, std::string_view target, int open_flags,
                                          const std::string& shown);

// While a guard is registered, a SIGINT, SIGTERM or SIGHUP that ends the
// process removes the file name of the open directory dir_fd first (the
// directory must stay open until the guard is released). A signal the
// process ignores stays ignored. Guards beyond a small fixed number are not
// kept (the next run's stale sweep removes what they cover).
class RemoveOnSignal {
 public:
  RemoveOnSignal() = default;
  RemoveOnSignal(int dir_fd, const std::string& name);
  RemoveOnSignal(RemoveOnSignal&& other) noexcept;
  RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
  ~RemoveOnSignal() { Release(); }

  // The file is no longer removed on a signal (it was renamed or removed).
  void Release();

 private:
  int slot_ = -1;
};

// Removes from the open directory dir_fd the temporary files of target that
// a run which ended left behind: regular files named exactly like target's
// temporaries, owned by this user, not modified for kStaleTemporaryAge, and
// locked by nobody. Best effort; nothing else is touched.
void RemoveStaleTemporariesAt(int dir_fd, std::string_view target);

}  // namespace host
