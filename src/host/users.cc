/*
 * Turns a numeric user ID into text for messages, reading the host's passwd file afresh on each
 * call. DescribeUser loads the whole text, UserNameInPasswd scans it line by line, and IsPlainName
 * vets the name found; a failure along the way leaves the bare number.
 */
#include "host/users.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "host/paths.h"

namespace host {
namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-' || c == '$';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> UserNameInPasswd(std::string_view passwd, uint32_t uid) {
  while (!passwd.empty()) {
    size_t end = passwd.find('\n');
    if (end == std::string_view::npos) end = passwd.size();
    std::string_view line = passwd.substr(0, end);
    // Dropping the line before parsing lets every continue below move on; a last line without a
    // newline empties the view.
    passwd.remove_prefix(end == passwd.size() ? end : end + 1);
    // name:password:uid:...
    const size_t c1 = line.find(':');
    if (c1 == std::string_view::npos) continue;
    const size_t c2 = line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const size_t c3 = line.find(':', c2 + 1);
    // In "root:x:0:0" the colons sit at 4, 6 and 8, giving "0".
    const std::string_view id_text =
        line.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1);
    uint32_t id = 0;
    auto [ptr, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // Trailing characters ("12a"), an empty field or a number beyond 32 bits skip the line.
    if (ec != std::errc() || ptr != id_text.data() + id_text.size() || id != uid) continue;
    const std::string_view name = line.substr(0, c1);
    // A refused name ends the search, even if a later entry shares the ID.
    if (!IsPlainName(name)) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

std::string DescribeUser(uint32_t uid) {
  std::string id = "uid " + std::to_string(uid);
  std::ifstream in(Resolve(fixed::kPasswd), std::ios::binary);
  if (!in) return id;
  std::ostringstream text;
  text << in.rdbuf();
  const std::optional<std::string> name = UserNameInPasswd(text.str(), uid);
  return name ? "user " + *name + " (" + id + ")" : id;
}

}  // namespace host
