#include "subcmd/update/block_dev.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/exec.h"
#include "host/paths.h"

namespace common {
namespace {

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string LastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last element of the fully resolved path, or the error naming `shown`.
base::Result<std::string> ResolvedName(const std::string& path, const std::string& shown) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    return base::Error::Plain("lstat " + shown + ": " + LowerFirst(std::strerror(errno)));
  }
  if (!S_ISLNK(st.st_mode)) return LastElement(path);
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return base::Error::Plain("resolve " + shown + ": " + LowerFirst(std::strerror(errno)));
  }
  std::string resolved(real);
  std::free(real);
  return LastElement(resolved);
}

bool IsLinkSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("#+-.:=@_", c) != nullptr;
}

// Length of the valid multi-byte UTF-8 sequence at s, or 0.
size_t Utf8SeqLen(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t len = b(0) >= 0xf0 && b(0) <= 0xf4 ? 4 : b(0) >= 0xe0 ? 3 : b(0) >= 0xc2 ? 2 : 0;
  if (len == 0 || s.size() < len || b(0) >= 0xf8) return 0;
  uint32_t cp = b(0) & (0x7f >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

}  // namespace

std::string UdevEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (size_t len = Utf8SeqLen(value.substr(i)); len > 1) {
      out += value.substr(i, len);
      i += len - 1;
    } else if (c != 0 && IsLinkSafe(c)) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string FstabSpecPath(std::string_view spec) {
  static const std::pair<std::string_view, std::string_view> kTags[] = {
      {"UUID=", "/dev/disk/by-uuid/"},
      {"LABEL=", "/dev/disk/by-label/"},
      {"PARTUUID=", "/dev/disk/by-partuuid/"},
      {"PARTLABEL=", "/dev/disk/by-partlabel/"},
  };
  for (const auto& [tag, dir] : kTags) {
    if (!spec.starts_with(tag)) continue;
    std::string_view value = spec.substr(tag.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // UUIDs are linked in lower case by udev but written either way.
    std::string v(value);
    if (tag == "UUID=" || tag == "PARTUUID=") {
      for (char& c : v)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::string(dir) + UdevEncode(v);
  }
  return std::string(spec);
}

base::Result<std::string> GetFSTABDevName(std::string_view spec) {
  std::string path = FstabSpecPath(spec);
  if (path.empty() || path.front() != '/') {
    return base::Error::Plain(std::string(spec) + ": not a device path");
  }
  return ResolvedName(host::Resolve(path), path);
}

std::string StripecacheBackingDevNum(std::string_view table) {
  if (table.find("stripecache") == std::string_view::npos) return "";
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < table.size()) {
    while (i < table.size() && std::strchr(" \t\n\r\v\f", table[i]) != nullptr) ++i;
    size_t start = i;
    while (i < table.size() && std::strchr(" \t\n\r\v\f", table[i]) == nullptr) ++i;
    if (i > start) fields.push_back(table.substr(start, i - start));
  }
  // start length target arg0 arg1: arg1 is the backing device.
  return fields.size() >= 5 ? std::string(fields[4]) : "";
}

std::string GetStripecacheBackendDev(const std::string& name) {
  std::string dmsetup = host::LookPath("dmsetup");
  if (dmsetup.empty()) return name;
  // dmsetup asks the kernel, so it gets the real device path, not a rooted one.
  auto out = host::RunProgram(dmsetup, {"table", "/dev/" + name}, /*separate_stderr=*/true);
  if (!out.Ok()) return name;
  std::string devnum = StripecacheBackingDevNum(out->output);
  if (devnum.empty() || devnum.find('/') != std::string::npos) return name;
  std::string link = host::Resolve("/sys/dev/block/" + devnum);
  struct stat st;
  if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  auto resolved = ResolvedName(link, link);
  return resolved.Ok() ? *resolved : name;
}

}  // namespace common
