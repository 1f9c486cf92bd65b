// The metadata copy the daemon keeps near the end of every member drive: a
// 4096-byte header (magic, time, identity, size and two CRC-32s, all
// little-endian) followed by the encoded configuration padded to 4096 bytes.
// Pure byte handling, no protobuf dependency: the simulator writes and checks
// these copies, the client's restore command reads them from real drives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

inline constexpr uint64_t kHeaderSize = 4096;
inline constexpr uint64_t kAlign = 4096;
// The header sits this far before the last 4096-byte boundary of the drive.
inline constexpr uint64_t kDistanceFromEnd = 64ULL << 20;
inline constexpr std::string_view kMagic = "KavroTech Magic";  // 15 bytes in a 16-byte field
// What this writer puts in Version; readers do not check it.
inline constexpr uint64_t kHeaderVersion = 1;

// Field offsets inside the header block.
inline constexpr size_t kOffMagic = 0;
inline constexpr size_t kOffVersion = 24;
inline constexpr size_t kOffTimestamp = 32;
inline constexpr size_t kOffUuidLow = 40;
inline constexpr size_t kOffUuidHigh = 48;
inline constexpr size_t kOffConfSize = 56;
inline constexpr size_t kOffConfCrc = 60;
inline constexpr size_t kOffHeaderCrc = 64;  // CRC-32 of bytes 0..63

struct Header {
  uint64_t version = kHeaderVersion;
  int64_t timestamp = 0;  // Unix seconds
  uint64_t uuid_low = 0;
  uint64_t uuid_high = 0;
  uint32_t conf_size = 0;   // bytes of encoded configuration after the header
  uint32_t conf_crc = 0;    // CRC-32 of those bytes
  uint32_t header_crc = 0;  // as stored; EncodeHeader computes its own
};

// CRC-32 of IEEE 802.3 (zlib's crc32).
uint32_t Crc32(std::string_view bytes);

// The 4096-byte block: magic at offset 0, reserved bytes zero, HeaderCrc
// computed over bytes 0..63 (header.header_crc is ignored).
std::string EncodeHeader(const Header& header);

enum class HeaderCheck {
  kOk,
  kNoMagic,            // also a block shorter than 4096 bytes
  kHeaderCrcMismatch,  // computed_crc != header.header_crc
};

struct DecodedHeader {
  HeaderCheck check = HeaderCheck::kNoMagic;
  Header header;              // fields as stored (valid unless kNoMagic)
  uint32_t computed_crc = 0;  // CRC-32 of bytes 0..63
};

// Reads a header block. The magic counts at offset 0 or 1 of its field.
DecodedHeader DecodeHeader(std::string_view block);

// The header's byte position on a drive of num_blocks blocks of block_len
// bytes, computed as the reader does: B * ((N & -(4096/B)) - 64MiB/B) in
// unsigned 64-bit arithmetic. For power-of-two block lengths up to 4096 this
// is the capacity rounded down to 4096 minus 64 MiB. Nothing when the drive
// cannot hold a header there (block length 0 or above 4096, drive below
// 64 MiB, or a product that does not fit 64 bits).
std::optional<uint64_t> HeaderPosition(uint64_t block_len, uint64_t num_blocks);

// The length of the configuration block: conf_size rounded up to 4096.
uint64_t ConfBlockLength(uint32_t conf_size);

enum class CopyCheck {
  kOk,
  kNoRoom,             // the drive cannot hold a header where it belongs
  kReadFailed,         // reading the header failed (error says why)
  kNoMagic,            // no header there
  kHeaderCrcMismatch,  // decoded.computed_crc != decoded.header.header_crc
  kConfTooLarge,       // conf_size runs past the end of the drive; nothing was allocated
  kConfReadFailed,     // reading the configuration block failed
  kConfCrcMismatch,    // computed_conf_crc != decoded.header.conf_crc
};

struct RawCopy {
  CopyCheck check = CopyCheck::kNoRoom;
  uint64_t header_pos = 0;
  DecodedHeader decoded;
  std::string conf;  // the conf_size bytes of encoded configuration (kOk, kConfCrcMismatch)
  uint32_t computed_conf_crc = 0;
  std::string error;  // what went wrong, for the read and size checks
};

// Reads the copy of a drive of num_blocks blocks of block_len bytes through
// fd (pread, so the descriptor's offset is untouched). Every size taken from
// the header is checked against what the drive can hold (and, for a regular
// file, against its length) before anything is allocated, since a header on
// a drive is untrusted input.
RawCopy ReadRawCopy(int fd, uint64_t block_len, uint64_t num_blocks);

// Reads exactly len bytes at byte position pos into *out; an error text on
// failure, empty on success.
using ReadAt = std::function<std::string(uint64_t pos, uint64_t len, std::string* out)>;

// The same through any reader of a drive of at most length_limit bytes
// (the drive's capacity bounds it as well).
RawCopy ReadRawCopy(const ReadAt& read, uint64_t block_len, uint64_t num_blocks,
                    uint64_t length_limit);

// The identity as UUID text: bytes 40..55 of the header, in stored order,
// grouped 8-4-4-4-12 in lower-case hex.
std::string UuidText(uint64_t uuid_low, uint64_t uuid_high);

}  // namespace shared
