// The POSIX spellings the shared code uses, for the Windows C runtime:
// included ahead of every source of a Windows build (cmake/windows-libs.cmake),
// so that code with nothing platform-specific in it builds unchanged. What
// differs in substance (processes, sockets, locks, atomic replace, the
// console, running programs) has its own implementation under win/.
#pragma once

// Leave out of windows.h what the code never uses and what collides with
// ordinary names (ERROR, min and max).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#define NOGDI
#define NOMINMAX
// 64-bit file offsets (off_t, lseek, ftruncate), as on 64-bit Linux. (The
// runtime's headers read these reserved names: they are theirs to define.)
#define _FILE_OFFSET_BITS 64  // NOLINT(bugprone-reserved-identifier)
// localtime_r and gmtime_r from the runtime's time.h.
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L  // NOLINT(bugprone-reserved-identifier)

// windows.h once, here, so that its macros named like ordinary functions can
// be undone for everything after it (protobuf's Reflection::GetMessage).
#include <windows.h>
#include <winsock2.h>
#undef GetMessage

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>

// A descriptor that no child process inherits.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
// Files have no such modes on Windows.
#define O_NOFOLLOW 0
#define O_NONBLOCK 0
#define O_NOCTTY 0

// The runtime knows no symbolic links: stat is the whole story.
#define lstat stat
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif

inline ssize_t readlink(const char*, char*, size_t) {
  errno = EINVAL;  // not a link
  return -1;
}

inline char* realpath(const char* path, char* resolved) { return _fullpath(resolved, path, 4096); }

inline int fsync(int fd) { return _commit(fd); }
#define getc_unlocked _getc_nolock
inline time_t timegm(struct tm* tm) { return _mkgmtime(tm); }

// Access on Windows comes from the directory's ACL, not from mode bits; the
// runtime reports every file as owned by ID 0, which geteuid matches.
inline int fchmod(int, mode_t) { return 0; }
inline auto geteuid() -> decltype(stat::st_uid) { return 0; }

inline void explicit_bzero(void* p, size_t n) {
  auto* bytes = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *bytes++ = 0;
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// The rest is implemented with the Windows calls in src/base/win/posix.cc.

// A file's new length set on its handle, sparse where the file system can:
// the runtime's own ftruncate refuses lengths above the free space, which a
// sparse disk image has.
int SparseTruncate(int fd, off_t length);
#undef ftruncate  // the runtime maps it to its ftruncate64
#define ftruncate SparseTruncate

// A new directory from a template ending in XXXXXX, made by this process.
char* mkdtemp(char* tmpl);

// Positioned transfers through the descriptor's handle.
ssize_t pread(int fd, void* buf, size_t len, off_t offset);
ssize_t pwrite(int fd, const void* buf, size_t len, off_t offset);

// Whole-file locks with LockFileEx (exclusive; LOCK_NB fails at once with
// EWOULDBLOCK instead of waiting). The lock belongs to the open file.
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
int flock(int fd, int operation);

// Renames that never replace an existing target: MoveFileEx without
// MOVEFILE_REPLACE_EXISTING, which fails with EEXIST when the target exists.
#define AT_FDCWD (-100)
#define RENAME_NOREPLACE 1u
int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags);

// Waiting for the request to stop: the console's Ctrl-C arrives as SIGINT,
// Ctrl-Break, closing the console and the end of the session as SIGTERM.
// Blocking signals is a thread's business on POSIX only.
using sigset_t = unsigned long long;
inline int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}
inline int sigaddset(sigset_t* set, int sig) {
  *set |= 1ull << sig;
  return 0;
}
int sigwait(const sigset_t* set, int* sig);
