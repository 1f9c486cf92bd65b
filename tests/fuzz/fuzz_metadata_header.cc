// The metadata header and configuration reader: a drive's bytes are untrusted.
// The input is the header block followed by what comes after it; the drive is
// a memory file whose size the input's first bytes choose, so sizes in the
// header meet drives both larger and smaller than they claim.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "kavroapi.pb.h"
#include "shared/metadata_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kvfuzz::kMaxInput + 4096 + 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kvmeta::DecodedHeader decoded = kvmeta::DecodeHeader(bytes);
  if (decoded.check != kvmeta::HeaderCheck::kNoMagic) {
    (void)kvmeta::ConfBlockLength(decoded.header.conf_size);
    (void)kvmeta::UuidText(decoded.header.uuid_low, decoded.header.uuid_high);
  }
  (void)kvmeta::HeaderPosition(size, size * 977);

  // A drive of 64 MiB plus up to 1 MiB, holding the input at the header's place.
  if (size < 2) return 0;
  const uint64_t block_len = 512;
  const uint64_t extra = (uint64_t{data[0]} << 8 | data[1]) % 2048;
  const uint64_t num_blocks = (uint64_t{64} << 20) / block_len + 8 + extra;
  const auto pos = kvmeta::HeaderPosition(block_len, num_blocks);
  if (!pos) return 0;
  static int fd = memfd_create("drive", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(block_len * num_blocks)) != 0) {
    return 0;
  }
  if (pwrite(fd, data + 2, size - 2, static_cast<off_t>(*pos)) < 0) return 0;
  const kvmeta::RawCopy copy = kvmeta::ReadRawCopy(fd, block_len, num_blocks);
  if (copy.check == kvmeta::CopyCheck::kOk) {
    kvapi::KavroConfig config;
    (void)config.ParseFromString(copy.conf);
  }
  return 0;
}
