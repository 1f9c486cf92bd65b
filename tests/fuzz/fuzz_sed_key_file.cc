// SED key-file text: a bad file changes nothing and its message shows nothing
// of the file's lines (only the file name, the line number and one of the
// fixed reasons); a good one gives only valid identifiers, with no blank or
// comma left in identifier or key.
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/args.h"
#include "fuzz_input.h"
#include "subcmd/edit/sed_key_file.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "<digits><rest>": the rest, or false when no digit leads.
bool SkipNumber(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

// Whether message is one of the fixed line errors, which quote no input.
bool IsFixedLineError(std::string_view message) {
  bool format = StartsWith(message, "Invalid format in file keys.txt, line ");
  if (!format && !StartsWith(message, "Invalid GUID in file keys.txt, line ")) return false;
  message.remove_prefix(message.find(", line ") + 7);
  if (!SkipNumber(message) || !StartsWith(message, ": ")) return false;
  message.remove_prefix(2);
  if (!format) return message == "the identifier must begin with nqn., t10. or naa.";
  if (message == "not valid UTF-8") return true;
  constexpr std::string_view kCommas = "expected <NQN/WWID>,<KEY> with one comma, found ";
  if (!StartsWith(message, kCommas)) return false;
  message.remove_prefix(kCommas.size());
  return SkipNumber(message) && message.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;

  subcmd::edit::SedKeyMap keys;
  keys.Set("nqn.kept", "old");
  const base::Error err = subcmd::edit::ParseSedKeyText(text, "keys.txt", keys);
  if (err) {
    if (keys.Keys().size() != 1 || keys.Keys().at("nqn.kept") != "old") std::abort();
    if (!IsFixedLineError(err.Message())) std::abort();
    return 0;
  }
  for (const auto& [guid, key] : keys.Keys()) {
    if (!common::IsValidGUID(guid)) std::abort();
    if (guid.find_first_of(" ,") != std::string::npos) std::abort();
    if (key.find_first_of(" ,") != std::string::npos) std::abort();
  }
  return 0;
}
