/*
 * Checks the 4096-byte drive header: its encoding, its decoding, its place on a drive, and reading
 * a raw copy back from a file descriptor. The tests of encoding, decoding and reading start from
 * one Sample() header, whose bytes and CRC are written out by hand so that encoder and decoder
 * cannot agree on a shared mistake. Image writes a header into a temporary file where
 * HeaderPosition puts it, and ReadRawCopy has to find it from the block length and count. The
 * header's own CRC covers its first 64 bytes, while conf_crc covers the configuration that follows
 * the header block.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "shared/metadata_header.h"

namespace shared {
namespace {

// A header with every field distinct, so a field written at the wrong offset
// or in the wrong byte order shows.
Header Sample() {
  Header h;
  h.version = 1;
  h.timestamp = 1700000000;
  // Stored little-endian, the two halves become the bytes 00 to 0f in order, so a swapped byte or
  // half is easy to see.
  h.uuid_low = 0x0706050403020100ULL;
  h.uuid_high = 0x0f0e0d0c0b0a0908ULL;
  h.conf_size = 5000;
  h.conf_crc = 0xdeadbeef;
  return h;
}

TEST(MetadataHeaderTest, Crc32IsIeee) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);  // the standard check value
}

TEST(MetadataHeaderTest, EncodedLayout) {
  std::string b = EncodeHeader(Sample());
  ASSERT_EQ(b.size(), 4096u);
  // Bytes 0..63 written out by hand: magic, a zero 16th byte, zero reserved
  // words, then the little-endian fields.
  std::string first64 =
      std::string("KavroTech Magic") + std::string(1, '\0') + std::string(8, '\0') +  // reserved
      std::string("\x01\0\0\0\0\0\0\0", 8) +                                          // version 1
      std::string("\x00\xf1\x53\x65\0\0\0\0", 8) +                                    // 1700000000
      std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8) +
      std::string("\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 8) + std::string("\x88\x13\0\0", 4) +  // 5000
      std::string("\xef\xbe\xad\xde", 4);  // 0xdeadbeef
  ASSERT_EQ(first64.size(), 64u);
  EXPECT_EQ(b.substr(0, 64), first64);
  // CRC-32 of those 64 bytes, computed independently (0xb2ef9144), stored LE.
  EXPECT_EQ(b.substr(64, 4), std::string("\x44\x91\xef\xb2", 4));
  EXPECT_EQ(b.substr(68), std::string(4096 - 68, '\0'));
}

TEST(MetadataHeaderTest, DecodeRoundTrip) {
  std::string b = EncodeHeader(Sample());
  DecodedHeader d = DecodeHeader(b);
  ASSERT_EQ(d.check, HeaderCheck::kOk);
  EXPECT_EQ(d.header.version, 1u);
  EXPECT_EQ(d.header.timestamp, 1700000000);
  EXPECT_EQ(d.header.uuid_low, 0x0706050403020100ULL);
  EXPECT_EQ(d.header.uuid_high, 0x0f0e0d0c0b0a0908ULL);
  EXPECT_EQ(d.header.conf_size, 5000u);
  EXPECT_EQ(d.header.conf_crc, 0xdeadbeefu);
  EXPECT_EQ(d.header.header_crc, 0xb2ef9144u);
  EXPECT_EQ(d.computed_crc, 0xb2ef9144u);
}

TEST(MetadataHeaderTest, NegativeTimestampKeepsSign) {
  Header h = Sample();
  // Reading the field as 32 unsigned bits would give 4294967291 instead of -5.
  h.timestamp = -5;
  EXPECT_EQ(DecodeHeader(EncodeHeader(h)).header.timestamp, -5);
}

TEST(MetadataHeaderTest, DecodeChecks) {
  const std::string good = EncodeHeader(Sample());
  // Returns a copy of the good block with bytes overwritten in place, so its length stays 4096. A
  // zero byte has to be passed as std::string(1, '\0'), because the literal would convert to an
  // empty string and change nothing.
  auto with = [&](size_t off, const std::string& bytes) {
    std::string b = good;
    b.replace(off, bytes.size(), bytes);
    return b;
  };
  // The magic shifted to offset 1 with the CRC recomputed.
  std::string shifted = good;
  // One x and the 15 letters fill 16 bytes, so the magic runs over the place of its zero byte and
  // nothing after it moves.
  shifted.replace(0, 16, std::string(1, 'x') + "KavroTech Magic");
  shifted.replace(64, 4, std::string(4, '\0'));
  uint32_t crc = Crc32(std::string_view(shifted).substr(0, 64));
  for (int i = 0; i < 4; ++i) shifted[64 + i] = static_cast<char>(crc >> (8 * i));

  // The magic is judged before the CRC: a damaged letter at offset 14 gives kNoMagic though the
  // CRC is wrong too. The CRC covers bytes 0 to 63, so a change at 63 is caught and one at 4095 is
  // not.
  struct Case {
    std::string name;
    std::string block;
    HeaderCheck want;
  } cases[] = {
      {"valid", good, HeaderCheck::kOk},
      {"magic at offset 1", shifted, HeaderCheck::kOk},
      {"magic missing a letter", with(14, "_"), HeaderCheck::kNoMagic},
      {"zeros", std::string(4096, '\0'), HeaderCheck::kNoMagic},
      {"short block", good.substr(0, 4095), HeaderCheck::kNoMagic},
      {"16th magic byte changed", with(15, "!"), HeaderCheck::kHeaderCrcMismatch},
      {"reserved byte changed", with(17, "\x01"), HeaderCheck::kHeaderCrcMismatch},
      {"timestamp byte changed", with(33, "\x01"), HeaderCheck::kHeaderCrcMismatch},
      {"last covered byte changed", with(63, std::string(1, '\0')),
       HeaderCheck::kHeaderCrcMismatch},
      {"stored CRC changed", with(64, std::string(1, '\0')), HeaderCheck::kHeaderCrcMismatch},
      {"tail byte changed", with(4095, "\x7f"), HeaderCheck::kOk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeHeader(c.block).check, c.want) << c.name;
  }
  DecodedHeader d = DecodeHeader(with(33, "\x01"));
  EXPECT_EQ(d.header.header_crc, 0xb2ef9144u);
  EXPECT_NE(d.computed_crc, d.header.header_crc);
  EXPECT_EQ(d.computed_crc, Crc32(with(33, "\x01").substr(0, 64)));
}

// The header starts 64 MiB before the end, rounded down to 4096 bytes. 512 x 1000000001 is
// 512000000512 bytes; less 67108864 that is 511932891648, which rounds down to 511932891136.
// Position 0 is valid, so nullopt is what marks a drive too small, a block length not accepted or
// a product that overflows.
TEST(MetadataHeaderTest, Position) {
  constexpr uint64_t kMiB = 1 << 20;
  struct Case {
    uint64_t block_len, blocks;
    std::optional<uint64_t> want;
  } cases[] = {
      {512, 1953525168, 1000137777152ULL},
      // The same 1,000,204,886,016 bytes in other block lengths.
      {1024, 976762584, 1000137777152ULL},
      {2048, 488381292, 1000137777152ULL},
      {4096, 244190646, 1000137777152ULL},
      // Not on a 4096-byte boundary: 67,109,376 bytes before the end.
      {512, 1000000001, 511932891136ULL},
      {512, 1000000007, 511932891136ULL},
      {512, 1000000008, 511932895232ULL},
      // Exactly 64 MiB, and a little less.
      {512, 64 * kMiB / 512, 0},
      {4096, 64 * kMiB / 4096, 0},
      {512, 64 * kMiB / 512 + 7, 0},
      {512, 64 * kMiB / 512 - 1, std::nullopt},
      {4096, 64 * kMiB / 4096 - 1, std::nullopt},
      {512, 0, std::nullopt},
      {0, 1953525168, std::nullopt},
      {8192, 1953525168, std::nullopt},
      // The product would not fit 64 bits.
      {4096, UINT64_MAX / 2, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderPosition(c.block_len, c.blocks), c.want) << c.block_len << " x " << c.blocks;
  }
}

TEST(MetadataHeaderTest, ConfBlockLength) {
  struct Case {
    uint32_t size;
    // Sizes round up to whole 4096-byte blocks, as 5000 to 8192. The result needs 64 bits, because
    // UINT32_MAX rounds up to 2^32.
    uint64_t want;
  } cases[] = {{0, 0},       {1, 4096},    {4096, 4096},
               {4097, 8192}, {5000, 8192}, {UINT32_MAX, 4294967296ULL}};
  for (const auto& c : cases) EXPECT_EQ(ConfBlockLength(c.size), c.want) << c.size;
}

// Each half is written from its lowest byte up, the low half first, so 0xab in the high half comes
// out as ab00 and not 00ab.
TEST(MetadataHeaderTest, UuidText) {
  EXPECT_EQ(UuidText(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL),
            "00010203-0405-0607-0809-0a0b0c0d0e0f");
  EXPECT_EQ(UuidText(0, 0), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(UuidText(UINT64_MAX, 0xab), "ffffffff-ffff-ffff-ab00-000000000000");
}

// A sparse image file with a header (and configuration bytes) written where
// the reader looks for them.
class Image {
 public:
  // size must be at least 64 MiB, since HeaderPosition gives no value below that and the result is
  // dereferenced here. mkstemp writes the chosen name back into name, which therefore has to be a
  // writable array.
  explicit Image(uint64_t size) {
    char name[] = "/tmp/kavro_meta_XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(size)), 0);
    pos_ = *HeaderPosition(512, size / 512);
  }
  ~Image() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  void Put(uint64_t offset, const std::string& bytes) {
    EXPECT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(pos_ + offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t pos_ = 0;
};

TEST(MetadataHeaderTest, ReadRawCopyChecksEverySizeFirst) {
  constexpr uint64_t kMiB = 1ULL << 20;
  // Three spare blocks put the header at 12288 and not 0, so a reader that ignored the position
  // would miss it.
  constexpr uint64_t kSize = 64 * kMiB + uint64_t{3} * 4096;
  // This is 16383 whole blocks. One byte more rounds up to 16384, which no longer fits.
  constexpr uint64_t kRoom = 64 * kMiB - 4096;  // bytes after the header
  const std::string conf = "encoded configuration";
  struct Case {
    std::string name;
    uint32_t conf_size;
    uint32_t conf_crc;
    bool magic, good_header_crc;
    uint64_t geometry_blocks;  // 0: the file's own
    CopyCheck want;
  } cases[] = {
      {"valid", static_cast<uint32_t>(conf.size()), Crc32(conf), true, true, 0, CopyCheck::kOk},
      {"no magic", 0, 0, false, true, 0, CopyCheck::kNoMagic},
      {"header CRC", 0, 0, true, false, 0, CopyCheck::kHeaderCrcMismatch},
      {"config CRC", static_cast<uint32_t>(conf.size()), 1, true, true, 0,
       CopyCheck::kConfCrcMismatch},
      // A 4 KiB header asking for 4 GiB gets an answer, not an allocation.
      {"4 GiB asked", UINT32_MAX, 0, true, true, 0, CopyCheck::kConfTooLarge},
      {"one block too many", static_cast<uint32_t>(kRoom + 1), 0, true, true, 0,
       CopyCheck::kConfTooLarge},
      {"exactly the room", static_cast<uint32_t>(kRoom), Crc32(std::string(kRoom, '\0')), true,
       true, 0, CopyCheck::kOk},
      // The drive reports far more than the file holds: the file's length counts.
      {"geometry beyond the file", 0, 0, true, true, 1ULL << 40, CopyCheck::kNoRoom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(kSize);
    Header h = Sample();
    h.conf_size = c.conf_size;
    h.conf_crc = c.conf_crc;
    std::string block = EncodeHeader(h);
    if (!c.magic) block[3] = 'x';
    if (!c.good_header_crc) block[64] ^= 1;
    image.Put(0, block);
    // Cases with another size leave this part unwritten, and a sparse file reads back as zeros
    // there; the exactly-the-room case takes its CRC over kRoom zeros for that reason.
    if (c.conf_size == conf.size()) image.Put(4096, conf);
    RawCopy got = ReadRawCopy(image.fd(), 512, c.geometry_blocks ? c.geometry_blocks : kSize / 512);
    EXPECT_EQ(got.check, c.want) << got.error;
    if (c.want == CopyCheck::kConfTooLarge || c.want == CopyCheck::kNoRoom) {
      EXPECT_TRUE(got.conf.empty());
      EXPECT_FALSE(got.error.empty());
    }
    if (c.name == "valid") {
      EXPECT_EQ(got.conf, conf);
    }
  }
}

}  // namespace
}  // namespace shared
