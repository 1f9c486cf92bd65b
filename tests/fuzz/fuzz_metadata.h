// Metadata copies for the targets that read them. The input gives the first
// bytes of the 4096-byte header block (every field a reader looks at lies in
// the first 68) and the configuration bytes after it; the rest of the block
// is zero. Random bytes almost never carry a matching CRC-32, so an input can
// ask for the correct ones and get past both checks to the sizes and the
// configuration.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/metadata_header.h"

namespace kvfuzz {

// Header bytes taken from the input.
inline constexpr size_t kHeaderPrefix = 72;
// Configurations larger than this that fit the drive are not read: reading
// MiB of zeros would make the run slow without reaching new code.
inline constexpr uint32_t kMaxConfRead = 16u << 10;

inline uint32_t GetLe32(std::string_view block, size_t off) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(block[off + i])} << (8 * i);
  return v;
}

inline void PutLe32(std::string& block, size_t off, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) block[off + i] = static_cast<char>(v >> (8 * i));
}

struct CopyBytes {
  std::string header;  // kHeaderSize bytes
  std::string_view conf;
  uint32_t conf_size = 0;  // as the header says
};

// Splits input into the header block and the configuration after it.
inline CopyBytes SplitCopy(std::string_view input, bool fix_crcs) {
  CopyBytes out;
  out.header.assign(shared::kHeaderSize, '\0');
  const size_t prefix = std::min(input.size(), kHeaderPrefix);
  std::memcpy(out.header.data(), input.data(), prefix);
  out.conf = input.substr(prefix);
  out.conf_size = GetLe32(out.header, shared::kOffConfSize);
  if (fix_crcs) {
    std::string padded(out.conf.substr(0, out.conf_size));
    padded.resize(std::min(out.conf_size, kMaxConfRead), '\0');
    PutLe32(out.header, shared::kOffConfCrc, shared::Crc32(padded));
    PutLe32(out.header, shared::kOffHeaderCrc,
            shared::Crc32(std::string_view(out.header).substr(0, shared::kOffHeaderCrc)));
  }
  return out;
}

// True when a drive of length bytes holds the configuration whole at pos and
// it is too large to read quickly.
inline bool SlowConf(const CopyBytes& copy, uint64_t pos, uint64_t length) {
  return copy.conf_size > kMaxConfRead && pos + shared::kHeaderSize + copy.conf_size <= length;
}

}  // namespace kvfuzz
