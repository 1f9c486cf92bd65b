// The running processes of a Windows host, from a Toolhelp snapshot. An
// executable's name there is its file name, so the daemon check's base name
// is compared with ".exe" after it ("kavro_server.exe"), exactly and with
// case. A process's owner is 0 when it runs as LocalSystem or as an elevated
// administrator, otherwise its process ID (see host/win/account.h).
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <string>

#include "host/processes.h"
#include "host/win/account.h"

namespace host {

NamedProcesses FindProcesses(std::string_view name) {
  NamedProcesses found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    found.listed = false;
    return found;
  }
  const std::wstring wanted = win::Widen(std::string(name) + ".exe");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (wanted != entry.szExeFile) continue;
    const uint32_t owner = win::OwnerIdOfProcess(entry.th32ProcessID);
    const ProcessOwner process{static_cast<pid_t>(entry.th32ProcessID), owner};
    if (owner == 0) {
      found.root = process;
      break;
    }
    if (!found.other) found.other = process;
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace host
