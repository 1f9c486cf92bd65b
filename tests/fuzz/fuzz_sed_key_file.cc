// SED key-file text: a bad file changes nothing and its message never shows a
// key (every field after an identifier's comma reads "****"); a good one gives
// only valid identifiers, with no blank or comma left in identifier or key.
#include <cstdlib>

#include "common/args.h"
#include "fuzz_input.h"
#include "subcmd/edit/sed_key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;

  subcmd::edit::SedKeyMap keys;
  keys.Set("nqn.kept", "old");
  const kv::Error err = subcmd::edit::ParseSedKeyText(text, "keys.txt", keys);
  if (err) {
    if (keys.Keys().size() != 1 || keys.Keys().at("nqn.kept") != "old") std::abort();
    // What follows "...: " is the line as shown.
    const std::string& message = err.Message();
    const size_t shown = message.find(": ");
    if (shown == std::string::npos) std::abort();
    for (size_t comma = message.find(',', shown); comma != std::string::npos;
         comma = message.find(',', comma + 1)) {
      if (message.compare(comma + 1, 4, "****") != 0) std::abort();
    }
    return 0;
  }
  for (const auto& [guid, key] : keys.Keys()) {
    if (!common::IsValidGUID(guid)) std::abort();
    if (guid.find_first_of(" ,") != std::string::npos) std::abort();
    if (key.find_first_of(" ,") != std::string::npos) std::abort();
  }
  return 0;
}
