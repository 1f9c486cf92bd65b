// restore config's scan of one drive: geometry from sysfs, the metadata header
// at its place near the end, the configuration after it, decoded and encoded
// again as restore writes it. The drive is a sparse file in a host tree of its
// own (sys/block/nvme0n1, dev/nvme0n1).
//
// Input: a mode byte, two bytes of extra drive length, with mode bit 0 the
// sysfs "size" and "logical_block_size" texts (each up to a NUL), then the
// first bytes of the header block (the rest of the 4096 is zero) and the
// configuration bytes after it. Mode bit 1 puts correct CRCs into the header,
// so that the configuration is reached; bit 2 makes the file shorter than
// sysfs says; bits 3-5 choose the block length when sysfs is not from the
// input.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "fuzz_metadata.h"
#include "shared/metadata_header.h"
#include "subcmd/restore/restore_config.h"
#include "subcmd/restore/restore_select.h"

namespace {

constexpr uint64_t kMaxImage = 1ULL << 30;  // sparse, but bounded
const uint64_t kBlockLens[] = {512, 4096, 1024, 2048, 520, 0, 8192, 1};

std::string root;

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) std::abort();
}

// The sysfs number as the reader takes it (leading blanks skipped), or 0.
uint64_t Number(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (v > (UINT64_MAX - 9) / 10) return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::string_view TakeUntilNul(std::string_view& rest, size_t max) {
  size_t end = std::min({rest.find('\0'), rest.size(), max});
  std::string_view taken = rest.substr(0, end);
  rest.remove_prefix(std::min(rest.size(), end + 1));
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = kvfuzz::ScratchDir("kavro-fuzz-restore");
  std::filesystem::create_directories(root + "/sys/block/nvme0n1/queue");
  std::filesystem::create_directories(root + "/dev");
  setenv("KAVRO_HOST_ROOT", root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > kvfuzz::kMaxInput) return 0;
  const uint8_t mode = data[0];
  const uint64_t extra = (uint64_t{data[1]} << 8 | data[2]) % 4096;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);

  std::string size_text, block_text;
  if (mode & 1) {
    size_text = TakeUntilNul(rest, 24);
    block_text = TakeUntilNul(rest, 24);
  } else {
    const uint64_t bytes = (64ULL << 20) + 4096 + extra * 512;
    size_text = std::to_string(bytes / 512) + "\n";
    block_text = std::to_string(kBlockLens[(mode >> 3) & 7]) + "\n";
  }
  const std::string dir = root + "/sys/block/nvme0n1";
  WriteText(dir + "/size", size_text);
  WriteText(dir + "/queue/logical_block_size", block_text);

  // The drive as sysfs describes it (when it reads as numbers), else 65 MiB.
  const uint64_t block_len = Number(block_text);
  const uint64_t sectors = Number(size_text);
  uint64_t claimed = sectors <= kMaxImage / 512 ? sectors * 512 : 0;
  if (claimed == 0) claimed = 65ULL << 20;
  const uint64_t num_blocks = block_len == 0 ? 0 : claimed / block_len;
  const auto pos = shared::HeaderPosition(block_len, num_blocks);

  const kvfuzz::CopyBytes copy = kvfuzz::SplitCopy(rest, mode & 2);
  uint64_t length = claimed;
  if (mode & 4) length -= std::min(claimed, 1 + extra * 97);
  if (pos && kvfuzz::SlowConf(copy, *pos, length)) return 0;

  const std::string image = root + "/dev/nvme0n1";
  const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) std::abort();
  if (pos && *pos < length) {
    std::string written = copy.header + std::string(copy.conf);
    written.resize(std::min<uint64_t>(written.size(), length - *pos));
    if (pwrite(fd, written.data(), written.size(), static_cast<off_t>(*pos)) < 0) std::abort();
  }
  close(fd);

  auto disks = host::NewLinuxDiskAccess();
  const auto info = subcmd::restore::ScanDrive(*disks, "/dev/nvme0n1");
  if (!info) return 0;
  if (info->Devpath != "/dev/nvme0n1" || info->Uuid.size() != 36) std::abort();
  (void)subcmd::restore::TimeToString(info->Timestamp);
  if (subcmd::restore::AutoSelect({info->Timestamp, info->Timestamp}) != 0) std::abort();
  std::string encoded;
  if (!info->Config.SerializeToString(&encoded)) std::abort();
  return 0;
}
