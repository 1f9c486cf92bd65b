#include "subcmd/edit/sed_key_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/sys_error.h"
#include "common/args.h"
#include "kavroapi.pb.h"

namespace subcmd::edit {
namespace {

constexpr char kMasked[] = "****";

// The line as shown in a message: the identifier field as typed, every field
// after it masked. A line without a comma may be a bare key and is masked
// unless it reads as an identifier.
std::string MaskedLine(const std::string& line) {
  size_t comma = line.find(',');
  if (comma == std::string::npos) return common::IsValidGUID(line) ? line : kMasked;
  std::string shown = line.substr(0, comma);
  for (size_t pos = comma; pos != std::string::npos; pos = line.find(',', pos + 1)) {
    shown += std::string(",") + kMasked;
  }
  return shown;
}

}  // namespace

void WipeString(std::string& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

SedKeyMap::~SedKeyMap() {
  for (auto& [guid, key] : keys_) WipeString(key);
}

void SedKeyMap::Set(const std::string& guid, std::string_view key) {
  std::string& slot = keys_[guid];
  WipeString(slot);
  slot.assign(key);
}

kv::Error ParseSedKeyText(std::string_view text, const std::string& file_name, SedKeyMap& keys) {
  SedKeyMap parsed;
  std::string line;
  size_t number = 0;
  size_t start = 0;
  kv::Error err;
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
    size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
      err = kv::Error::Plain("Invalid format in file " + file_name + ", line " +
                             std::to_string(number) + ": " + MaskedLine(line));
      break;
    }
    const std::string guid = line.substr(0, comma);
    if (!common::IsValidGUID(guid)) {
      err = kv::Error::Plain("Invalid GUID: " + guid);
      break;
    }
    parsed.Set(guid, std::string_view(line).substr(comma + 1));
  }
  WipeString(line);
  if (err) return err;
  for (const auto& [guid, key] : parsed.Keys()) keys.Set(guid, key);
  return {};
}

kv::Error ReadSedKey(const std::string& file_name, kvapi::SedConfig& conf) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kv::SysError("open", file_name, errno);
  std::string content;
  char chunk[4096];
  kv::Error err;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = kv::SysError("read", file_name, errno);
      break;
    }
    if (n == 0) break;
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
    for (auto& [range, key] : *sed_key.mutable_range_key()) WipeString(key);
  }
  conf.Clear();
}

}  // namespace subcmd::edit
