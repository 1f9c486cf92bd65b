// The simulator's readers, one per run as the first byte chooses: the drive
// inventory (JSON), the event log (JSON lines), the saved configuration with
// its checksum file (and a metadata copy to compare with), and the metadata
// copy on a drive image (input as in fuzz_metadata.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "fuzz_metadata.h"
#include "sim/store/event_log.h"
#include "sim/store/inventory.h"
#include "sim/store/persist.h"

namespace {

std::string dir;

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// A sparse image of 64 MiB and extra sectors holding copy at the header's
// place; false when reading it would be slow.
bool WriteImage(const std::string& path, const kvfuzz::CopyBytes& copy, uint64_t extra) {
  const uint64_t length = (64ULL << 20) + 4096 + extra * sim::kImageBlockSize;
  const auto pos = shared::HeaderPosition(sim::kImageBlockSize, length / sim::kImageBlockSize);
  if (!pos) std::abort();
  if (kvfuzz::SlowConf(copy, *pos, length)) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  const std::string bytes = copy.header + std::string(copy.conf);
  if (ftruncate(fd, static_cast<off_t>(length)) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*pos)) < 0) {
    std::abort();
  }
  close(fd);
  return true;
}

std::string SumLine(std::string_view bytes) {
  char line[48];
  std::snprintf(line, sizeof line, "%08x %zu\n", shared::Crc32(bytes), bytes.size());
  return line;
}

void Inventory(std::string_view text) {
  if (auto inventory = sim::ParseInventory(std::string(text)); inventory.Ok()) {
    if (auto err = sim::ValidateInventory(*inventory)) std::abort();  // parsing validates
    for (const sim::Drive& d : inventory->drives) (void)sim::FindDrive(inventory->drives, d.nqn);
  }
}

void EventLog(std::string_view text) {
  const std::string path = dir + "/events.jsonl";
  Write(path, text);
  sim::EventLog log(path, 64);
  if (log.Load()) return;
  uint64_t last = 0;
  for (const sim::Event& e : log.events()) {
    if (e.id < last || e.id >= log.next_id()) std::abort();
    last = e.id;
    (void)sim::ToEventInfo(e);
  }
  (void)log.List(0, UINT64_MAX, 0);
}

// flags: bit 0 the older simulator's file name, bit 1 a checksum file that
// matches, bit 2 one that does not, bit 3 an image whose copy holds the same
// configuration, bit 4 one holding it cut short by a byte.
void State(uint8_t flags, std::string_view conf) {
  const std::string state = dir + "/state";
  for (const std::string& file : {sim::ConfigPath(state), sim::ConfigSumPath(state),
                                  state + "/" + sim::kLegacyStateFileName, dir + "/image"}) {
    unlink(file.c_str());
  }
  Write(flags & 1 ? state + "/" + sim::kLegacyStateFileName : sim::ConfigPath(state), conf);
  if (flags & 6) Write(sim::ConfigSumPath(state), flags & 2 ? SumLine(conf) : "0 0\n");
  std::vector<std::string> images;
  if (flags & 24) {
    std::string copy_conf(conf.substr(0, flags & 16 ? conf.size() - !conf.empty() : conf.size()));
    std::string header(kvfuzz::kHeaderPrefix, '\0');
    header.replace(0, shared::kMagic.size(), shared::kMagic);
    kvfuzz::PutLe32(header, shared::kOffConfSize, static_cast<uint32_t>(copy_conf.size()));
    images.push_back(dir + "/image");
    if (!WriteImage(images.back(), kvfuzz::SplitCopy(header + copy_conf, true), 0)) return;
  }
  (void)sim::LoadState(state, images);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = kvfuzz::ScratchDir("kavro-fuzz-sim");
  std::filesystem::create_directories(dir + "/state/etc/kavro");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > kvfuzz::kMaxInput) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  switch (data[0] % 4) {
    case 0:
      Inventory(rest);
      break;
    case 1:
      EventLog(rest);
      break;
    case 2:
      State(data[1], rest);
      break;
    case 3:
      if (WriteImage(dir + "/image", kvfuzz::SplitCopy(rest, data[1] & 1),
                     (uint64_t{data[2]} << 8 | data[3]) % 2048)) {
        (void)sim::ReadMetadataCopy(dir + "/image");
      }
      break;
  }
  return 0;
}
