/*
 * Replaces files so that a reader finds either the old contents or the complete new ones. Data
 * goes into a temporary file in the target's own directory, which is then synced and renamed over
 * the target; a rename works only within one file system. OpenAt checks the target and creates the
 * temporary, WriteOut fills it, Replace puts it in place and Discard removes what is unfinished.
 * Around this are helpers that check a target beforehand, sweep up leftovers and create
 * directories.
 */
#include "host/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/io.h"
#include "base/sys_error.h"
#include "host/temp_files.h"

namespace host {
namespace {

base::Error NotRegular(const std::string& path, mode_t mode) {
  return base::Error::Plain(path + " is " + std::string(NonRegularKind(mode)) +
                            ", not a regular file");
}

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// dir opened one component at a time, none of them through a symbolic link.
base::Result<int> OpenDirNoFollow(const std::string& dir, const std::string& shown) {
  // O_NOFOLLOW guards only the last component of a path, hence the walk from here with one openat
  // per component.
  int fd = open(dir.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::SysError("open", shown, errno);
  // Serves the lstat and the error message only; the walk itself goes by descriptor.
  std::string walked = dir.starts_with('/') ? "" : ".";
  size_t pos = 0;
  while (pos < dir.size()) {
    size_t slash = dir.find('/', pos);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(pos, slash - pos);
    // For "/var/lib" the parts are "", "var" and "lib". After the last one pos lies beyond the
    // end, which ends the loop.
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    walked += "/" + part;
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Kept because the close that follows may change errno.
    const int err = errno;
    close(fd);
    if (next < 0) {
      // The open has already failed; this only finds out whether a link was the reason, to word
      // the message.
      struct stat st;
      if ((err == ELOOP || err == ENOTDIR) && lstat(walked.c_str(), &st) == 0 &&
          S_ISLNK(st.st_mode)) {
        std::string message = "open " + shown;
        message.append(": ").append(walked).append(" is a symbolic link, which is not followed");
        return base::Error::Plain(std::move(message));
      }
      return base::SysError("open", shown, err);
    }
    fd = next;
  }
  // The caller owns this descriptor and has to close it.
  return fd;
}

}  // namespace

// Returns a phrase with its article, to fit "<path> is a FIFO, not a regular file", and an empty
// string for a regular file.
std::string_view NonRegularKind(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    case S_IFDIR:
      return "a directory";
    case S_IFSOCK:
      return "a socket";
    default:
      return "a special file";
  }
}

// A check ahead of time that writes nothing. A missing file passes, while a symbolic link is
// refused even if it leads to a regular file. OpenAt looks at the target again, since it may have
// changed by then.
base::Error CheckReplaceable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return NotRegular(path, st.st_mode);
  } else if (errno != ENOENT) {
    return base::SysError("open", path, errno);
  }
  // The directory must be there to take the temporary file.
  const int dir_fd = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return base::SysError("open", path, errno);
  close(dir_fd);
  return {};
}

base::Result<AtomicFileWriter> AtomicFileWriter::Open(const std::string& path, mode_t mode) {
  const int dir_fd = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return base::SysError("open", path, errno);
  auto writer = OpenAt(dir_fd, BaseOf(path), path, mode);
  if (!writer.Ok()) {
    // No writer exists to own the directory descriptor yet, so it is closed here. After success
    // owns_dir_ passes that duty to Discard.
    close(dir_fd);
    return writer.Err();
  }
  writer->owns_dir_ = true;
  return writer;
}

// dir_fd is only borrowed and must stay open as long as the writer is in use, since the rename and
// the removal go through it.
base::Result<AtomicFileWriter> AtomicFileWriter::OpenAt(int dir_fd, const std::string& name,
                                                        const std::string& shown, mode_t mode) {
  struct stat st;
  if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return NotRegular(shown, st.st_mode);
  } else if (errno != ENOENT) {
    return base::SysError("open", shown, errno);
  }

  // Left by an earlier run that was killed while it wrote this file.
  RemoveStaleTemporariesAt(dir_fd, name);
  auto temp = CreateTemporaryAt(dir_fd, name, O_WRONLY, shown);
  if (!temp.Ok()) return temp.Err();
  AtomicFileWriter w;
  w.dir_fd_ = dir_fd;
  w.name_ = name;
  w.shown_ = shown;
  // The writer takes over the descriptor and the temporary's name before anything else can fail,
  // so Discard can clean up after a failed chmod.
  w.fd_ = temp->fd.Release();
  w.temp_ = std::move(temp->name);
  w.on_signal_ = RemoveOnSignal(dir_fd, w.temp_);
  // Set explicitly, because fchmod is not subject to the umask.
  if (fchmod(w.fd_, mode) != 0) {
    // Built before Discard, whose own calls may change errno.
    base::Error err = base::SysError("chmod", shown, errno);
    w.Discard();
    return err;
  }
  w.buffer_.reserve(kBufferSize);
  return w;
}

base::Error AtomicFileWriter::WriteOut(std::string_view data) {
  const int err = base::WriteAll(fd_, data);
  return err == 0 ? base::Error() : base::SysError("write", shown_, err);
}

// The sync comes before the rename, or a crash could leave the target's name on incomplete
// contents. When a step up to the rename fails, the old file is untouched and temp_ still names
// the temporary for Discard.
base::Error AtomicFileWriter::Replace() {
  if (fsync(fd_) != 0) return base::SysError("sync", shown_, errno);
  const int rc = close(fd_);
  // Reset even when close failed, so that Discard does not close a number that may by then belong
  // to another file.
  fd_ = -1;
  if (rc != 0) return base::SysError("close", shown_, errno);
  if (renameat(dir_fd_, temp_.c_str(), dir_fd_, name_.c_str()) != 0) {
    return base::SysError("rename", shown_, errno);
  }
  // The temporary's name no longer exists, so nothing may try to remove it any more.
  temp_.clear();
  on_signal_.Release();
  // The rename itself lasts only once the directory entry is on the device;
  // the new contents are complete either way, so a failure here is not one.
  fsync(dir_fd_);
  return {};
}

// May be called again without harm, as each field is reset once handled. The directory is closed
// last because unlinkat needs it, and only when this writer owns it.
void AtomicFileWriter::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty() && dir_fd_ >= 0) unlinkat(dir_fd_, temp_.c_str(), 0);
  temp_.clear();
  on_signal_.Release();
  if (owns_dir_ && dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
  owns_dir_ = false;
  buffer_.clear();
}

base::Error AtomicWriteFileNoFollow(const std::string& path, std::string_view data, mode_t mode) {
  auto dir_fd = OpenDirNoFollow(DirOf(path), path);
  if (!dir_fd.Ok()) return dir_fd.Err();
  base::Error err;
  {
    // The inner block ends the writer's life before dir_fd is closed, since the writer works
    // through that descriptor.
    auto writer = AtomicFileWriter::OpenAt(*dir_fd, BaseOf(path), path, mode);
    if (writer.Ok()) {
      writer->Write(data);
      err = writer->Commit();
    } else {
      err = writer.Err();
    }
  }
  close(*dir_fd);
  return err;
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string dir = DirOf(path);
  const std::string target = BaseOf(path);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  // Collected first and removed after closedir, so the directory does not change while it is being
  // read. Failures are ignored.
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(d)) {
    if (IsTemporaryName(entry->d_name, target)) stale.emplace_back(entry->d_name);
  }
  closedir(d);
  for (const std::string& name : stale) {
    std::string stale_path = dir;
    stale_path += '/';
    stale_path += name;
    unlink(stale_path.c_str());
  }
}

// An existing directory is left as it is, mode included. Each missing level is created with mode,
// not just the last one.
base::Error MakeDirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::SysError("mkdir", dir, ENOTDIR);
  }
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" gives the prefixes "/a" and then,
    // at npos, the whole "/a/b".
    pos = dir.find('/', pos + 1);
    std::string prefix = dir.substr(0, pos);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), mode) == 0) {
      // The mode as asked, whatever the umask: never wider (umask 000 would
      // leave nothing to narrow), never narrower than readers need.
      // (Its parent is the caller's to trust: whoever could swap the new
      // directory for a link there could as well have made the link first.)
      if (lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return base::SysError("mkdir", prefix, ENOTDIR);
      }
      if (chmod(prefix.c_str(), mode) != 0) return base::SysError("chmod", prefix, errno);
      continue;
    }
    // EEXIST is normal for the upper levels and also covers another process creating the directory
    // meanwhile. stat follows links here, so a link to a directory is accepted as a level.
    if (errno != EEXIST) return base::SysError("mkdir", prefix, errno);
    if (stat(prefix.c_str(), &st) != 0) return base::SysError("mkdir", prefix, errno);
    if (!S_ISDIR(st.st_mode)) return base::SysError("mkdir", prefix, ENOTDIR);
  }
  return {};
}

}  // namespace host
