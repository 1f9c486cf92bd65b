#include "host/win/account.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace host::win {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::vector<unsigned char> TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, what, buf.data(), size, &size)) return {};
  return buf;
}

std::string AccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_len = 256;
  DWORD domain_len = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &name_len, domain, &domain_len, &use)) return "";
  std::wstring full = domain_len > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  return Narrow(full);
}

// Administrators among the token's groups, enabled and not for deny only.
bool AdministratorsEnabled(HANDLE token) {
  std::vector<unsigned char> buf = TokenInfo(token, TokenGroups);
  if (buf.empty()) return false;
  unsigned char admins[SECURITY_MAX_SID_SIZE];
  DWORD admins_size = sizeof admins;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& g = groups->Groups[i];
    if ((g.Attributes & SE_GROUP_ENABLED) != 0 &&
        (g.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0 && EqualSid(g.Sid, admins)) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProcessAccount AccountOfProcess(uint32_t pid) {
  ProcessAccount out;
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return out;
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw_token)) return out;
  UniqueHandle token(raw_token);
  std::vector<unsigned char> user = TokenInfo(token.get(), TokenUser);
  if (user.empty()) return out;
  PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  out.readable = true;
  out.name = AccountName(sid);
  out.local_system = IsWellKnownSid(sid, WinLocalSystemSid) != FALSE;
  TOKEN_ELEVATION elevation{};
  DWORD size = sizeof elevation;
  const bool elevated = GetTokenInformation(token.get(), TokenElevation, &elevation, size, &size) &&
                        elevation.TokenIsElevated != 0;
  out.elevated_admin = elevated && AdministratorsEnabled(token.get());
  return out;
}

uint32_t OwnerIdOfProcess(uint32_t pid) {
  if (pid == 0) return kUnknownOwner;
  return AccountOfProcess(pid).Trusted() ? 0 : pid;
}

bool UnderWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

uint32_t OwnerIdOfSocket(uint32_t pid) {
  if (pid == 0) return UnderWine() ? 0 : kUnknownOwner;
  return OwnerIdOfProcess(pid);
}

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string ErrorText(uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? Narrow(std::wstring(text, n)) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

std::string AsReason(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace host::win
