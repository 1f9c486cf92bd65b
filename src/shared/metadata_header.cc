/*
 * Encodes, decodes and locates the metadata header near the end of a drive, and reads the copy
 * stored there. ReadRawCopy finds the header with HeaderPosition, checks it with DecodeHeader, and
 * only then uses its size field to read the configuration and compare its CRC. Each stage that
 * fails ends the read, and the result keeps what was learned so far.
 */
#include "shared/metadata_header.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/io.h"

namespace shared {
namespace {

// Byte-wise so the layout does not depend on the host's byte order.
template <class T>
void PutLE(std::string& buf, size_t off, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01. The caller must have sized
    // buf to hold off plus the width of T.
    buf[off + i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

template <class T>
T GetLE(std::string_view buf, size_t off) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    // Without the unsigned char step, a byte of 0x80 or more could sign-extend and set all the
    // higher bits of v.
    v |= static_cast<uint64_t>(static_cast<unsigned char>(buf[off + i])) << (8 * i);
  }
  return static_cast<T>(v);
}

// Reads exactly len bytes at offset into out; an error text on failure.
std::string ReadExact(int fd, uint64_t offset, uint64_t len, std::string* out) {
  out->assign(len, '\0');
  size_t got = 0;
  if (const int err = base::ReadFullAt(fd, out->data(), len, offset, &got))
    return std::strerror(err);
  // A short read without an error code means the end was reached; it must fail too, or the zero
  // filling would pass for data.
  if (got < len) return "unexpected end of file";
  return {};
}

}  // namespace

uint32_t Crc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length; feed large inputs in pieces.
  while (!bytes.empty()) {
    size_t n = std::min<size_t>(bytes.size(), 1U << 30);
    // Feeding the running value back in makes the pieces give the same CRC as a single pass.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

std::string EncodeHeader(const Header& header) {
  // The zero fill gives bytes that no field covers a fixed value, so the CRC is reproducible.
  std::string block(kHeaderSize, '\0');
  std::memcpy(block.data() + kOffMagic, kMagic.data(), kMagic.size());
  PutLE<uint64_t>(block, kOffVersion, header.version);
  PutLE<int64_t>(block, kOffTimestamp, header.timestamp);
  PutLE<uint64_t>(block, kOffUuidLow, header.uuid_low);
  PutLE<uint64_t>(block, kOffUuidHigh, header.uuid_high);
  PutLE<uint32_t>(block, kOffConfSize, header.conf_size);
  PutLE<uint32_t>(block, kOffConfCrc, header.conf_crc);
  // Must come last, as it covers all the bytes before its own field. The caller's header_crc is
  // ignored, while conf_crc is stored as given.
  PutLE<uint32_t>(block, kOffHeaderCrc, Crc32(std::string_view(block).substr(0, kOffHeaderCrc)));
  return block;
}

DecodedHeader DecodeHeader(std::string_view block) {
  DecodedHeader out;
  if (block.size() < kHeaderSize) return out;
  std::string_view field = block.substr(kOffMagic, 16);
  // The magic is accepted at the first or the second byte of its field.
  if (field.substr(0, kMagic.size()) != kMagic && field.substr(1, kMagic.size()) != kMagic) {
    return out;
  }
  Header& h = out.header;
  // The fields are filled in before the CRC is judged, so a mismatch still returns them along with
  // the computed value.
  h.version = GetLE<uint64_t>(block, kOffVersion);
  h.timestamp = GetLE<int64_t>(block, kOffTimestamp);
  h.uuid_low = GetLE<uint64_t>(block, kOffUuidLow);
  h.uuid_high = GetLE<uint64_t>(block, kOffUuidHigh);
  h.conf_size = GetLE<uint32_t>(block, kOffConfSize);
  h.conf_crc = GetLE<uint32_t>(block, kOffConfCrc);
  h.header_crc = GetLE<uint32_t>(block, kOffHeaderCrc);
  out.computed_crc = Crc32(block.substr(0, kOffHeaderCrc));
  out.check = out.computed_crc == h.header_crc ? HeaderCheck::kOk : HeaderCheck::kHeaderCrcMismatch;
  return out;
}

std::optional<uint64_t> HeaderPosition(uint64_t block_len, uint64_t num_blocks) {
  // Zero would divide by zero below, and a block longer than kAlign would make per_unit zero.
  if (block_len == 0 || block_len > kAlign) return std::nullopt;
  uint64_t per_unit = kAlign / block_len;
  // Rounds down to a whole number of alignment units by masking, which relies on per_unit being a
  // power of two: with 8, 1003 blocks become 1000.
  uint64_t whole = num_blocks & (0 - per_unit);
  uint64_t back = kDistanceFromEnd / block_len;
  if (whole < back) return std::nullopt;  // the reader's seek would wrap
  uint64_t pos = 0;
  if (__builtin_mul_overflow(block_len, whole - back, &pos)) return std::nullopt;
  return pos;
}

uint64_t ConfBlockLength(uint32_t conf_size) {
  // Rounds up to a multiple of kAlign; 0 stays 0. Widening to 64 bits first keeps a size near the
  // 32-bit maximum from wrapping.
  return (uint64_t{conf_size} + kAlign - 1) / kAlign * kAlign;
}

RawCopy ReadRawCopy(int fd, uint64_t block_len, uint64_t num_blocks) {
  uint64_t limit = UINT64_MAX;
  struct stat st {};
  // Only a regular file's st_size bounds the read; for a block device it does not give the
  // capacity, so the geometry alone decides.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) limit = static_cast<uint64_t>(st.st_size);
  return ReadRawCopy(
      [fd](uint64_t pos, uint64_t len, std::string* out) { return ReadExact(fd, pos, len, out); },
      block_len, num_blocks, limit);
}

RawCopy ReadRawCopy(const ReadAt& read, uint64_t block_len, uint64_t num_blocks,
                    uint64_t length_limit) {
  RawCopy out;
  uint64_t limit = 0;
  if (__builtin_mul_overflow(block_len, num_blocks, &limit)) limit = UINT64_MAX;
  limit = std::min(limit, length_limit);
  std::optional<uint64_t> pos = HeaderPosition(block_len, num_blocks);
  // The position is compared with limit before the subtraction, which would otherwise wrap.
  // Passing this test also keeps room below from going negative.
  if (!pos || *pos > limit || limit - *pos < kHeaderSize) {
    out.error =
        "the drive (" + std::to_string(limit) + " bytes) is too small to hold a metadata copy";
    return out;
  }
  out.header_pos = *pos;
  std::string block;
  if (std::string err = read(*pos, kHeaderSize, &block); !err.empty()) {
    out.check = CopyCheck::kReadFailed;
    out.error = err;
    return out;
  }
  out.decoded = DecodeHeader(block);
  if (out.decoded.check == HeaderCheck::kNoMagic) {
    out.check = CopyCheck::kNoMagic;
    return out;
  }
  if (out.decoded.check == HeaderCheck::kHeaderCrcMismatch) {
    out.check = CopyCheck::kHeaderCrcMismatch;
    return out;
  }
  const uint64_t conf_len = ConfBlockLength(out.decoded.header.conf_size);
  const uint64_t room = limit - *pos - kHeaderSize;
  // Checked before reading, so the size field cannot ask for a buffer larger than the drive. The
  // padded length has to fit, although the padding is not read.
  if (conf_len > room) {
    out.check = CopyCheck::kConfTooLarge;
    out.error = "configuration size " + std::to_string(out.decoded.header.conf_size) +
                " runs past the end of the drive (" + std::to_string(room) +
                " bytes after the header)";
    return out;
  }
  // Only the configuration itself is kept; the padding need not be read.
  if (std::string err = read(*pos + kHeaderSize, out.decoded.header.conf_size, &out.conf);
      !err.empty()) {
    out.check = CopyCheck::kConfReadFailed;
    out.error = err;
    // Drops the zero filling or partial data that the failed read may have left.
    out.conf.clear();
    return out;
  }
  out.computed_conf_crc = Crc32(out.conf);
  // On a mismatch conf stays filled, so the caller must look at check before using it.
  out.check = out.computed_conf_crc == out.decoded.header.conf_crc ? CopyCheck::kOk
                                                                   : CopyCheck::kConfCrcMismatch;
  return out;
}

// Prints the bytes of uuid_low and then uuid_high, lowest byte first, with dashes in the usual
// 8-4-4-4-12 grouping: a uuid_low of 0x0706050403020100 gives "00010203-0405-0607".
std::string UuidText(uint64_t uuid_low, uint64_t uuid_high) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    uint64_t half = i < 8 ? uuid_low : uuid_high;
    auto byte = static_cast<unsigned>((half >> (8 * (i % 8))) & 0xff);
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

}  // namespace shared
