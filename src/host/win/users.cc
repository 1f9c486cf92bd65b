// Owners as the daemon check names them on Windows: an owner ID is a
// process ID (0 stands for LocalSystem or an elevated administrator).
#include "host/users.h"

#include "host/win/account.h"

namespace host {

std::string DescribeUser(uint32_t uid) {
  if (uid == 0) return "LocalSystem or an elevated administrator";
  if (uid == win::kUnknownOwner) return "an unknown account";
  const win::ProcessAccount account = win::AccountOfProcess(uid);
  const std::string process = "process " + std::to_string(uid);
  if (!account.readable) return "the account of " + process + " (unreadable)";
  if (account.name.empty()) return "an unnamed account (" + process + ")";
  return "account " + account.name + " (" + process + ")";
}

}  // namespace host
