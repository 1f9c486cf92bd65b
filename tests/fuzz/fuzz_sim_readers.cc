// The simulator's readers: the drive inventory (JSON), the event log (JSON
// lines) and the saved configuration with its metadata copy on a drive image.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "sim/events.h"
#include "sim/inventory.h"
#include "sim/persist.h"

namespace {

std::string Scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/kavro-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  return dir;
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  if (auto inventory = sim::ParseInventory(std::string(text)); inventory.Ok()) {
    (void)sim::ValidateInventory(*inventory);
  }

  const std::string events = Scratch() + "/events.jsonl";
  Write(events, text);
  sim::EventLog log(events, 64);
  (void)log.Load();

  const std::string image = Scratch() + "/image";
  Write(image, text);
  (void)sim::ReadMetadataCopy(image);

  kvapi::KavroConfig config;
  (void)config.ParseFromArray(data, static_cast<int>(size));
  return 0;
}
