// Replacing a file's contents so that readers and crashes see either the old
// or the new contents, never a torn or empty file.
//
// The new contents go to a temporary file created next to the target
// (exclusively, never through a symbolic link; see host/temp_files.h) and
// are renamed over it only after every write, the sync and the close
// succeeded. A signal that ends the process removes the temporary file, and
// opening a writer removes those that killed runs left for the same target. A target that exists
// as anything but a regular file (a symbolic link, a FIFO, a device, a
// directory) is refused rather than replaced or written through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "host/temp_files.h"

namespace host {

// "a symbolic link", "a FIFO", ... for a file type other than a regular
// file; empty for a regular file.
std::string_view NonRegularKind(mode_t mode);

// Fails when path exists as anything but a regular file (a symbolic link is
// not followed), or when its directory cannot be opened. A missing file is
// fine. For checking a target before work whose result goes there.
base::Error CheckReplaceable(const std::string& path);

// The new contents of one file, written piece by piece (a result too large
// to build in memory streams through a small buffer). Destroying a writer
// that was not committed discards the temporary file.
class AtomicFileWriter {
 public:
  // Starts a new version of path with mode (applied whether path existed or
  // not, so a file that holds secrets never keeps looser bits).
  static base::Result<AtomicFileWriter> Open(const std::string& path, mode_t mode);
  // The same for the entry name of the open directory dir_fd, which must
  // stay open until Commit or Discard; shown names the file in errors.
  static base::Result<AtomicFileWriter> OpenAt(int dir_fd, const std::string& name,
                                               const std::string& shown, mode_t mode);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Appends data. The first failure is kept, later writes do nothing, and
  // Commit reports it.
  void Write(std::string_view data);
  // Writes out the buffer, syncs and closes the temporary file and renames
  // it over the target. On failure the temporary file is removed and the
  // target is untouched. Errors are plain and name the target.
  base::Error Commit();
  // Removes the temporary file; the target is untouched.
  void Discard();

 private:
  // Pieces are gathered up to this size before they are written.
  static constexpr size_t kBufferSize = size_t{64} * 1024;

  AtomicFileWriter() = default;
  void Flush();
  // The platform's own steps (atomic_file.cc, win/atomic_file.cc); the rest
  // of the writer is shared (atomic_file_writer.cc). WriteOut writes data to
  // the temporary file. Replace syncs and closes it and renames it over the
  // target; once that succeeded the temporary file is gone (temp_ empty).
  base::Error WriteOut(std::string_view data);
  base::Error Replace();

  int dir_fd_ = -1;
  bool owns_dir_ = false;
  int fd_ = -1;
  std::string name_;  // the target's entry in dir_fd_
  std::string temp_;  // the temporary file's entry in dir_fd_
  std::string shown_;
  std::string buffer_;
  base::Error error_;
  RemoveOnSignal on_signal_;  // the temporary file, should a signal end the process
};

// The whole new contents at once (see AtomicFileWriter).
base::Error AtomicWriteFile(const std::string& path, std::string_view data, mode_t mode);

// The same, with no symbolic link followed anywhere in path: each directory
// on the way is opened as itself, and one that is a link fails the write.
// For a writer whose directory, or a parent of it, another account owns and
// could swap for a link to somewhere else.
base::Error AtomicWriteFileNoFollow(const std::string& path, std::string_view data, mode_t mode);

// Removes every temporary file of path in its directory, young or locked
// ones too. Only for a caller that alone writes path (a process that owns
// the directory); others rely on the sweep each writer makes. Best effort.
void RemoveStaleTemporaries(const std::string& path);

// Creates dir and its missing parents (like mkdir -p), each it creates with
// exactly mode whatever the umask; existing directories are left as they are.
base::Error MakeDirs(const std::string& dir, mode_t mode);

}  // namespace host
