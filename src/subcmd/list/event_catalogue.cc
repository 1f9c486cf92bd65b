/*
 * Loads the event catalogue into a map that finds an event by the decimal text of its code.
 * GetEventL10nMap reads the file and passes its text to ParseEventL10nMap, which decodes one
 * member after another and stops at the first malformed one, so a caller gets either a full map or
 * an error. A null document, member or field counts as empty, but a null message text is an error.
 */
#include "subcmd/list/event_catalogue.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/sys_error.h"
#include "host/paths.h"

namespace kvutils {
namespace {

using Json = nlohmann::json;

base::Error MemberError(const std::string& member, const std::string& what) {
  return base::Error::Plain("event catalogue member \"" + member + "\": " + what);
}

// Decodes one member; null values leave their field at its zero value.
base::Result<KavroEvent> DecodeMember(const std::string& name, const Json& value) {
  KavroEvent event;
  if (value.is_null()) return event;
  if (!value.is_object()) return MemberError(name, "not an object");
  if (auto it = value.find("code"); it != value.end() && !it->is_null()) {
    // The library counts unsigned numbers as integers too, so the second test singles out the
    // signed ones, which the parser uses for negatives. Unsigned values must still fit int64_t:
    // 9223372036854775807 passes, one more is refused, and so is 1.0.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      event.Code = it->get<int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      event.Code = static_cast<int64_t>(it->get<uint64_t>());
    } else {
      return MemberError(name, "\"code\" is not a 64-bit integer");
    }
  }
  if (auto it = value.find("severity"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return MemberError(name, "\"severity\" is not a string");
    event.Severity = it->get<std::string>();
  }
  if (auto it = value.find("messages"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) return MemberError(name, "\"messages\" is not an object");
    for (const auto& [version, text] : it->items()) {
      if (!text.is_string()) {
        return MemberError(name, "message \"" + version + "\" is not a string");
      }
      event.Messages[version] = text.get<std::string>();
    }
  }
  return event;
}

}  // namespace

base::Result<KavroEventMap> ParseEventL10nMap(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    // The library's text after its "[json.exception...] " tag.
    std::string what = e.what();
    // The tag is cut only when both its start and its end are found:
    // "[json.exception.parse_error.101] parse error" becomes "parse error". Other texts stay
    // whole.
    if (size_t end = what.find("] "); what.rfind("[json.", 0) == 0 && end != std::string::npos) {
      what.erase(0, end + 2);
    }
    return base::Error::Plain(what);
  }
  KavroEventMap by_code;
  if (doc.is_null()) return by_code;
  if (!doc.is_object()) return base::Error::Plain("event catalogue is not a JSON object");
  for (const auto& [name, value] : doc.items()) {
    base::Result<KavroEvent> event = DecodeMember(name, value);
    if (!event.Ok()) return event.Err();
    // The member's name serves only for error texts. A member without a code lands under "0".
    by_code[std::to_string(event->Code)] = std::move(*event);
  }
  return by_code;
}

base::Result<KavroEventMap> GetEventL10nMap() {
  const std::string path = host::Resolve(host::fixed::kEventCatalogue);
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::SysError("open", path, errno);
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file is not an error here; its empty text is refused by the JSON parser.
  if (in.bad()) return base::Error::Plain("read " + path + ": input/output error");
  return ParseEventL10nMap(content.str());
}

}  // namespace kvutils
