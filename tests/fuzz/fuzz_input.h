// Splits a fuzzer input into texts, and bounds it, so every target spends its
// executions on parsing rather than on huge inputs.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvfuzz {

inline constexpr size_t kMaxInput = 4096;

// The input as text, or nothing when it is longer than kMaxInput.
inline bool AsText(const uint8_t* data, size_t size, std::string_view* text) {
  if (size > kMaxInput) return false;
  *text = std::string_view(reinterpret_cast<const char*>(data), size);
  return true;
}

// The text cut at NUL bytes: several arguments from one input.
inline std::vector<std::string> SplitAtNul(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A directory for the files a target writes, on tmpfs when there is one (file
// system work on a disk would dominate the run), removed at exit.
inline std::string ScratchDir(const char* name) {
  static std::string dir;
  std::string tmpl =
      std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  dir = tmpl;
  std::atexit([] { std::filesystem::remove_all(dir); });
  return dir;
}

}  // namespace kvfuzz
