#include "subcmd/edit/sed_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/io.h"
#include "base/sys_error.h"
#include "base/utf8.h"
#include "common/args.h"
#include "kavroapi.pb.h"

namespace subcmd::edit {
namespace {

// A key file is a few lines per drive: anything larger is not one.
constexpr size_t kMaxKeyFileBytes = size_t{1} << 20;

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::Utf8Char u = base::DecodeUtf8(text, i);
    if (u.length == 0) return false;
    i += u.length;
  }
  return true;
}

// Messages name the file and line but show nothing of the line: a key may
// stand in any field of a bad line (a line without a comma, the fields
// swapped).
base::Error LineError(const char* what, const std::string& file_name, size_t number,
                      const std::string& why) {
  std::string message = what;
  message += " in file ";
  message += file_name;
  message += ", line ";
  message += std::to_string(number);
  message += ": ";
  message += why;
  return base::Error::Plain(message);
}

}  // namespace

void WipeString(std::string& text) {
  // clear() alone leaves the bytes in the buffer, and a plain memset could be optimised away.
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

SedKeyMap::~SedKeyMap() {
  for (auto& [guid, key] : keys_) WipeString(key);
}

void SedKeyMap::Set(const std::string& guid, std::string_view key) {
  std::string& slot = keys_[guid];
  // A repeated identifier finds its old key here. It is wiped before the assignment because a
  // shorter new key would leave the old tail in the buffer. So key must not point into this slot.
  WipeString(slot);
  slot.assign(key);
}

base::Error ParseSedKeyText(std::string_view text, const std::string& file_name, SedKeyMap& keys) {
  SedKeyMap parsed;
  std::string line;
  size_t number = 0;
  size_t start = 0;
  base::Error err;
  while (start <= text.size() && !err) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    ++number;
    start = end + 1;
    WipeString(line);
    for (char c : raw) {
      if (c != ' ') line.push_back(c);
    }
    if (line.empty()) continue;
    const size_t commas = std::count(line.begin(), line.end(), ',');
    if (commas != 1) {
      std::string why = "expected <NQN/WWID>,<KEY> with one comma, found ";
      why += std::to_string(commas);
      err = LineError("Invalid format", file_name, number, why);
      break;
    }
    if (!IsValidUtf8(line)) {
      err = LineError("Invalid format", file_name, number, "not valid UTF-8");
      break;
    }
    const size_t comma = line.find(',');
    const std::string guid = line.substr(0, comma);
    if (!common::IsValidGUID(guid)) {
      err = LineError("Invalid GUID", file_name, number,
                      "the identifier must begin with nqn., t10. or naa.");
      break;
    }
    parsed.Set(guid, std::string_view(line).substr(comma + 1));
  }
  WipeString(line);
  if (err) return err;
  for (const auto& [guid, key] : parsed.Keys()) keys.Set(guid, key);
  return {};
}

base::Error ReadSedKey(const std::string& file_name, kvapi::SedConfig& conf) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; only a
  // regular file is read on.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return base::SysError("open", file_name, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    return base::SysError("stat", file_name, saved);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Error::Plain("read " + file_name + ": not a regular file");
  }
  base::Error too_large =
      base::Error::Plain("read " + file_name + ": larger than 1 MiB, too large for a key file");
  if (static_cast<uint64_t>(st.st_size) > kMaxKeyFileBytes) {
    ::close(fd);
    return too_large;
  }
  std::string content;
  char chunk[4096];
  base::Error err;
  for (;;) {
    const ssize_t n = base::RetryOnInterrupt([&] { return ::read(fd, chunk, sizeof chunk); });
    if (n < 0) {
      err = base::SysError("read", file_name, errno);
      break;
    }
    if (n == 0) break;
    if (content.size() + n > kMaxKeyFileBytes) {  // grown since fstat
      err = too_large;
      break;
    }
    // Grown by hand so that no reallocation leaves an unwiped copy behind.
    if (content.size() + n > content.capacity()) {
      std::string bigger;
      bigger.reserve(2 * (content.size() + n));
      bigger.assign(content);
      WipeString(content);
      content.swap(bigger);
    }
    content.append(chunk, n);
  }
  ::explicit_bzero(chunk, sizeof chunk);
  ::close(fd);
  SedKeyMap keys;
  if (!err) err = ParseSedKeyText(content, file_name, keys);
  WipeString(content);
  if (err) return err;
  for (const auto& [guid, key] : keys.Keys()) {
    (*(*conf.mutable_key_map())[guid].mutable_range_key())[0] = key;
  }
  return {};
}

void WipeSedConfig(kvapi::SedConfig& conf) {
  for (auto& [guid, sed_key] : *conf.mutable_key_map()) {
    // Wiping must come before Clear(), which does not promise to overwrite the strings it drops.
    for (auto& [range, key] : *sed_key.mutable_range_key()) WipeString(key);
  }
  conf.Clear();
}

}  // namespace subcmd::edit
