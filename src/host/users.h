// User names for the user IDs the tool reports, from the host's /etc/passwd
// (read as a file: a fully static program has no name-service modules).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The name of uid in the text of a passwd file: the first entry with that ID.
// Nothing when there is none or the name has characters beyond [A-Za-z0-9._$-].
std::optional<std::string> UserNameInPasswd(std::string_view passwd, uint32_t uid);

// "user NAME (uid N)", or "uid N" when the host's passwd file names no user.
std::string DescribeUser(uint32_t uid);

}  // namespace host
