// The file-system table parser: a table either fails with a numbered syntax
// error or gives at most one entry per line, each field decoded and not empty.
#include <algorithm>
#include <cstdlib>

#include "fuzz_input.h"
#include "subcmd/update/fstab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;

  const auto entries = common::ParseFstab(text);
  if (entries.Ok()) {
    const size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
    if (entries->size() > lines) std::abort();
    for (const common::FstabEntry& e : *entries) {
      if (e.spec.empty() || e.mount_point.empty() || e.fs_type.empty() || e.options.empty()) {
        std::abort();
      }
    }
  } else if (!entries.Err().Message().starts_with("Syntax error at line ")) {
    std::abort();
  }

  // Decoding only ever shortens a field, and leaves one without escapes alone.
  const std::string decoded = common::DecodeFstabField(text);
  if (decoded.size() > text.size()) std::abort();
  if (text.find('\\') == std::string_view::npos && decoded != text) std::abort();
  return 0;
}
