// The metadata header and configuration reader: a drive's bytes are untrusted.
// The input is a mode byte, two bytes of extra drive length, then the header's
// first bytes and the configuration (fuzz_metadata.h); mode bit 0 asks for
// correct CRCs. The drive is a memory file of 64 MiB and a little more, so
// sizes in the header meet drives both larger and smaller than they claim.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz_input.h"
#include "fuzz_metadata.h"
#include "kavroapi.pb.h"

namespace {

bool SameHeader(const shared::Header& a, const shared::Header& b) {
  return a.version == b.version && a.timestamp == b.timestamp && a.uuid_low == b.uuid_low &&
         a.uuid_high == b.uuid_high && a.conf_size == b.conf_size && a.conf_crc == b.conf_crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > kvfuzz::kMaxInput) return 0;
  const bool fix_crcs = data[0] & 1;
  const uint64_t extra = (uint64_t{data[1]} << 8 | data[2]) % 2048;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const kvfuzz::CopyBytes copy = kvfuzz::SplitCopy(rest, fix_crcs);

  // Decoding, and encoding what was decoded again.
  const shared::DecodedHeader decoded = shared::DecodeHeader(copy.header);
  if (decoded.check != shared::HeaderCheck::kNoMagic) {
    const shared::DecodedHeader again = shared::DecodeHeader(shared::EncodeHeader(decoded.header));
    if (again.check != shared::HeaderCheck::kOk || !SameHeader(again.header, decoded.header)) {
      std::abort();
    }
    if (shared::ConfBlockLength(decoded.header.conf_size) % shared::kAlign != 0) std::abort();
    if (shared::UuidText(decoded.header.uuid_low, decoded.header.uuid_high).size() != 36) {
      std::abort();
    }
  }
  if (fix_crcs && decoded.check == shared::HeaderCheck::kHeaderCrcMismatch) std::abort();

  // A drive of 64 MiB plus up to 1 MiB, holding the copy at its place.
  const uint64_t block_len = 512;
  const uint64_t num_blocks = (uint64_t{64} << 20) / block_len + 8 + extra;
  const auto pos = shared::HeaderPosition(block_len, num_blocks);
  if (!pos) std::abort();
  if (kvfuzz::SlowConf(copy, *pos, block_len * num_blocks)) return 0;
  static int fd = memfd_create("drive", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(block_len * num_blocks)) != 0) {
    std::abort();
  }
  const std::string bytes = copy.header + std::string(copy.conf);
  if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*pos)) < 0) std::abort();
  const shared::RawCopy raw = shared::ReadRawCopy(fd, block_len, num_blocks);
  if (raw.header_pos != *pos && raw.check != shared::CopyCheck::kNoRoom) std::abort();
  if (raw.check == shared::CopyCheck::kOk) {
    if (raw.conf.size() != copy.conf_size) std::abort();
    kvapi::KavroConfig config;
    (void)config.ParseFromString(raw.conf);
  }
  return 0;
}
