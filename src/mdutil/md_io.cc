/*
 * Reads small files and symbolic link texts for the MD code, handing failures back as an errno
 * with an optional message, an empty string or an empty optional.
 */
#include "mdutil/md_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/fd.h"
#include "base/io.h"
#include "base/sys_error.h"
#include "mdutil/md_text.h"

namespace mdutil {

std::optional<std::string> ReadWholeFile(const std::string& path, int* err, std::string* message) {
  base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    *err = errno;
    if (message) *message = "open " + path + ": " + base::ErrnoText(*err);
    return std::nullopt;
  }
  std::string data;
  if (const int read_err = base::ReadToEnd(fd.Get(), &data)) {
    *err = read_err;
    if (message) *message = "read " + path + ": " + base::ErrnoText(*err);
    return std::nullopt;
  }
  return data;
}

std::string ReadTrimmedOrEmpty(const std::string& path) {
  int err = 0;
  auto data = ReadWholeFile(path, &err);
  if (!data) return "";
  return std::string(TrimSpace(*data));
}

std::optional<std::string> ReadLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long text without an error, so a result that fills the buffer may be
    // incomplete and only a shorter one is accepted. A text of exactly 256 bytes takes a second
    // pass with 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace mdutil
