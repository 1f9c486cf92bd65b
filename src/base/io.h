// Reads and writes that finish what they start: a call a signal interrupts
// (EINTR) is made again, and a short count goes on from where it stopped.
// Every loop of that kind lives here; callers format their own error texts
// from the errno value these return (0 on success).
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// call() again while it fails with EINTR; its last result, errno as it left it.
template <class Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Writes all of data; 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data);
// The same at a file offset (pwrite), leaving the file position alone.
int WriteAllAt(int fd, std::string_view data, uint64_t offset);

// Reads until len bytes or the end of the file; *got says how many came.
int ReadFull(int fd, char* buf, size_t len, size_t* got);
// The same at a file offset (pread).
int ReadFullAt(int fd, char* buf, size_t len, uint64_t offset, size_t* got);

// Appends what fd holds up to its end to *out; more than limit bytes fails
// with EFBIG (what was read stays in *out).
int ReadToEnd(int fd, std::string* out, size_t limit = SIZE_MAX);

// Starts a connection on a non-blocking socket: 0 when connected at once,
// EINPROGRESS while it goes on (also when a signal cut the call short: the
// kernel carries on), or the errno of the refusal.
int StartConnect(int fd, const sockaddr* address, socklen_t length);

}  // namespace base
