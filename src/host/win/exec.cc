// Running a program on Windows: CreateProcess with the arguments quoted as
// the C runtime splits them again, standard input from NUL, standard output
// and error into pipes that two threads drain so that neither fills up.
#include "host/exec.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/win/account.h"

namespace host {
namespace {

struct Closer {
  HANDLE h = nullptr;
  ~Closer() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// One argument as CommandLineToArgvW and the C runtime read it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

void Drain(HANDLE pipe, std::string* out) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) out->append(buf, n);
}

}  // namespace

base::Result<ProgramOutput> RunProgramAnyStatus(const std::string& path,
                                                const std::vector<std::string>& args,
                                                bool separate_stderr,
                                                std::optional<Deadline> deadline) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Closer out_read, out_write, err_read, err_write, null_in;
  if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0)) {
    return base::Error::Plain(win::ErrorText(GetLastError()));
  }
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  if (separate_stderr) {
    if (!CreatePipe(&err_read.h, &err_write.h, &inherit, 0)) {
      return base::Error::Plain(win::ErrorText(GetLastError()));
    }
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  }
  null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);

  std::wstring line;
  AppendQuoted(line, win::Widen(path));
  for (const std::string& a : args) {
    line += L' ';
    AppendQuoted(line, win::Widen(a));
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = null_in.h;
  start.hStdOutput = out_write.h;
  start.hStdError = separate_stderr ? err_write.h : out_write.h;
  PROCESS_INFORMATION process{};
  const std::wstring program = win::Widen(path);
  // With a deadline the program and whatever it starts run in a job of their
  // own, ended together when the deadline passes.
  Closer job;
  if (deadline) job.h = CreateJobObjectW(nullptr, nullptr);
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | (job.h != nullptr ? CREATE_SUSPENDED : 0), nullptr,
                      nullptr, &start, &process)) {
    return base::Error::Plain("exec " + path + ": " +
                              win::AsReason(win::ErrorText(GetLastError())));
  }
  Closer process_handle{process.hProcess};
  Closer thread_handle{process.hThread};
  if (job.h != nullptr) {
    AssignProcessToJobObject(job.h, process.hProcess);
    ResumeThread(process.hThread);
  }
  // Only the child holds the write ends now: the reads end with it.
  CloseHandle(out_write.h);
  out_write.h = nullptr;
  CloseHandle(err_write.h);
  err_write.h = nullptr;

  ProgramOutput result;
  std::thread err_reader;
  if (separate_stderr) err_reader = std::thread(Drain, err_read.h, &result.err_text);
  std::thread out_reader(Drain, out_read.h, &result.output);
  DWORD wait = INFINITE;
  if (deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    wait = static_cast<DWORD>(std::max<long long>(left.count(), 0));
  }
  if (WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateJobObject(job.h, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exit_status = static_cast<int>(code);
  return result;
}

std::string LookPath(const std::string& name) {
  namespace fs = std::filesystem;
  if (name.find_first_of("/\\:") != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  const bool has_extension = fs::u8path(name).has_extension();
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t semicolon = dirs.find(';', start);
    std::string dir =
        dirs.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
    if (!dir.empty()) {
      for (const char* ext : {"", ".exe", ".com", ".bat", ".cmd"}) {
        if (has_extension != (*ext == '\0')) continue;
        std::string candidate = dir;
        candidate.append("\\").append(name).append(ext);
        std::error_code ec;
        if (fs::is_regular_file(fs::u8path(candidate), ec)) return candidate;
      }
    }
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  return "";
}

}  // namespace host
