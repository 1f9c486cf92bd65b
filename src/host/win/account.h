// Who a Windows process runs as, in the terms of the daemon check: the
// analogue of root is LocalSystem, or a member of Administrators whose token
// is elevated. The socket and process tables carry an owner ID that is 0 for
// such a process and otherwise names the process (see OwnerIdOfProcess), so
// the checks above the host layer read the same on both platforms.
#pragma once

#include <cstdint>
#include <string>

namespace host::win {

// What a process's token says.
struct ProcessAccount {
  bool readable = false;  // the token could be opened and read
  bool local_system = false;
  bool elevated_admin = false;  // elevated, with Administrators enabled
  std::string name;             // DOMAIN\user, when the account has a name
  bool Trusted() const { return readable && (local_system || elevated_admin); }
};

ProcessAccount AccountOfProcess(uint32_t pid);

// The owner ID the host tables carry for a process: 0 when it runs as the
// analogue of root, otherwise the process ID. A socket table entry without a
// process (ID 0, which no socket of Windows itself has) is kUnknownOwner,
// except under Wine (see OwnerIdOfSocket).
inline constexpr uint32_t kUnknownOwner = 0xFFFFFFFFu;
uint32_t OwnerIdOfProcess(uint32_t pid);

// The same for a socket table's owning process. Wine's server holds every
// socket itself and names no owner (process ID 0); every Wine process has
// the same elevated token, so under Wine the tokens tell nobody apart and an
// unnamed owner passes as the analogue of root: there, the process check of
// the daemon is what remains.
uint32_t OwnerIdOfSocket(uint32_t pid);

// Whether this process runs under Wine (ntdll exports wine_get_version).
bool UnderWine();

// UTF-16 and UTF-8 conversions for the wide Windows calls.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The text of a Windows error code, without the trailing line break.
std::string ErrorText(uint32_t code);

// A text as the reason in a message ("open C:/x: access is denied"), the way
// the POSIX side writes one: its first letter in lower case, no full stop.
std::string AsReason(std::string text);

}  // namespace host::win
