#include "base/io.h"

#include <unistd.h>

namespace base {

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = RetryOnInterrupt([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) return errno;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int WriteAllAt(int fd, std::string_view data, uint64_t offset) {
  while (!data.empty()) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)); });
    if (n < 0) return errno;
    data.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

int ReadFull(int fd, char* buf, size_t len, size_t* got) {
  *got = 0;
  while (*got < len) {
    const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, buf + *got, len - *got); });
    if (n < 0) return errno;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int ReadFullAt(int fd, char* buf, size_t len, uint64_t offset, size_t* got) {
  *got = 0;
  while (*got < len) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pread(fd, buf + *got, len - *got, static_cast<off_t>(offset + *got)); });
    if (n < 0) return errno;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int ReadToEnd(int fd, std::string* out, size_t limit) {
  char chunk[65536];
  size_t total = 0;
  for (;;) {
    // One byte past the limit tells a file that is too large.
    const size_t room = limit - total;
    const size_t want = room >= sizeof chunk ? sizeof chunk : room + 1;
    const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, chunk, want); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    const auto count = static_cast<size_t>(n);
    if (count > limit - total) {
      out->append(chunk, limit - total);
      return EFBIG;
    }
    out->append(chunk, count);
    total += count;
  }
}

int StartConnect(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(fd, address, length) == 0) return 0;
  return errno == EINTR ? EINPROGRESS : errno;
}

}  // namespace base
