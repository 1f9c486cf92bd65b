// The event catalogue and the filling of its ${name} templates, as list event
// prints a line. The input is a template, or a catalogue when it starts with
// "{", then NUL-separated key and value pairs. The scanner hands out every
// byte once, in order; unknown names stay as written.
#include <cstdlib>
#include <map>

#include "fuzz_input.h"
#include "subcmd/list/event_catalogue.h"
#include "subcmd/list/list_event.h"

namespace {

constexpr size_t kMaxKeys = 8;
constexpr size_t kMaxTemplates = 16;

void Check(const std::string& text, const google::protobuf::Map<std::string, std::string>& keys,
           const std::map<std::string, std::string>& same_keys) {
  std::string rebuilt;
  kvutils::ScanPlaceholders(
      text, [&](std::string_view literal) { rebuilt.append(literal); },
      [&](std::string_view name, std::string_view whole) {
        if (whole.size() != name.size() + 3 || !whole.starts_with("${") || !whole.ends_with("}") ||
            whole.substr(2, name.size()) != name ||
            name.find_first_of("}\n") != std::string_view::npos) {
          std::abort();
        }
        rebuilt.append(whole);
      });
  if (rebuilt != text) std::abort();

  const std::map<std::string, std::string> none;
  if (kvutils::ParseAndReplace(text, none) != text) std::abort();
  const std::string filled = kvutils::ParseAndReplace(text, keys);
  if (filled != kvutils::ParseAndReplace(text, same_keys)) std::abort();

  kvutils::KavroEventMap catalogue;
  catalogue["7"].Messages["2"] = text;
  const std::string line = subcmd::list::ProcessMessage("WARN", 0, 7, keys, 2, catalogue);
  if (!line.ends_with("[WARN] " + filled)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  const std::vector<std::string> parts = kvfuzz::SplitAtNul(text);

  google::protobuf::Map<std::string, std::string> keys;
  std::map<std::string, std::string> same_keys;
  for (size_t i = 1; i + 1 < parts.size() && keys.size() < kMaxKeys; i += 2) {
    keys[parts[i]] = parts[i + 1];
    same_keys[parts[i]] = parts[i + 1];
  }

  if (!parts[0].starts_with("{")) {
    Check(parts[0], keys, same_keys);
    return 0;
  }
  auto catalogue = kvutils::ParseEventL10nMap(parts[0]);
  if (!catalogue.Ok()) return 0;
  size_t checked = 0;
  for (const auto& [code, event] : *catalogue) {
    if (code != std::to_string(event.Code)) std::abort();
    for (const auto& [version, message] : event.Messages) {
      if (checked++ == kMaxTemplates) return 0;
      Check(message, keys, same_keys);
    }
  }
  return 0;
}
