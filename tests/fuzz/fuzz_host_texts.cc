// Texts the client reads from the host and from its own files: fstab, the
// event catalogue and its ${name} template filler, and SED key files.
#include <map>

#include "common/fstab.h"
#include "fuzz_input.h"
#include "kvutils/event_catalogue.h"
#include "subcmd/edit/sed_key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  if (auto entries = common::ParseFstab(text); entries.Ok()) {
    for (const auto& entry : *entries) (void)entry;
  }
  (void)common::DecodeFstabField(text);

  (void)kvutils::ParseEventL10nMap(text);
  const std::map<std::string, std::string> keys = {{"pd_id", "3"},
                                                   {"dg_id", "${pd_id}"},
                                                   {"", "empty"},
                                                   {"name", std::string(text.substr(0, 8))}};
  (void)kvutils::ParseAndReplace(text, keys);

  subcmd::edit::SedKeyMap sed_keys;
  (void)subcmd::edit::ParseSedKeyText(text, "keys.txt", sed_keys);
  return 0;
}
