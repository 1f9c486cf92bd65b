/*
 * Turns errno values into error texts and creates directories with failures reported in the same
 * form: CreateDirectories hands its codes to SysError, which appends the text from ErrnoText.
 */
#include "base/sys_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kv {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  return Error::Plain(std::string(op) + " " + std::string(path) + ": " + ErrnoText(err));
}

Error CreateDirectories(const std::string& dir) {
  // An empty path counts as success and touches no disk.
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return SysError("mkdir", dir, ec.value());
  // create_directories reports no error when the path exists as a file.
  if (!std::filesystem::is_directory(dir, ec)) return SysError("mkdir", dir, ENOTDIR);
  return {};
}

}  // namespace kv
