#include "app/root.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/build_info.h"
#include "base/exit_now.h"
#include "base/sys_error.h"
#include "cli/complete.h"
#include "host/paths.h"
#include "kvapi/daemon.h"
#include "kvlog/command_line.h"
#include "kvlog/kvlog.h"
#include "kvoutput/output.h"
#include "subcmd/verbs.h"

namespace app {
namespace {

constexpr const char* kWelcome =
    "Welcome to Vantrel Management Tool\n"
    "Example of creating a RAID5 virtual drive from 3 NVMe drive:\n"
    "\n"
    "  # Create physical drives from each NVMe drive:\n"
    "    kavroctl icreate pd\n"
    "\n"
    "  # Create a RAID5 drive group:\n"
    "    kavroctl create dg RAID5 0-2\n"
    "\n"
    "  # Create virtual drive on drive group:\n"
    "    kavroctl create vd 0\n"
    "\n"
    "  # List virtual drive information to find the corresponding device path:\n"
    "    kavroctl list vd\n";

// The exit status of an unusable --daemon-port.
constexpr uint32_t kInvalidPortExit = 1;

// Process-wide values of the persistent flags.
bool g_verbosity = false;
int32_t g_rpc_port = 50056;
std::string g_command_line;

void WriteOut(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

base::Error RootPreRun(cli::Command& cmd, const cli::Args&) {
  // First of all: the log and everything else the command touches on the
  // host lie under the host root.
  if (base::Error err = host::CheckHostRoot()) {
    kvoutput::OutputCommandResult(cmd, err);
    return err;
  }
  if (g_verbosity) {
    kvlog::SetConsoleLevel(kvlog::Level::kDebug);
    kvlog::SetFileLevel(kvlog::Level::kDebug);
  } else {
    kvlog::SetConsoleLevel(kvlog::Level::kInfo);
    kvlog::SetFileLevel(std::string(build_info::kBuildMode) == "debug" ? kvlog::Level::kDebug
                                                                       : kvlog::Level::kInfo);
  }
  kvlog::FileInfof("{}", g_command_line);
  if (kvapi::SetPort(g_rpc_port)) {
    // Reported as a general error, yet the process ends with status 1: the
    // error carries that code, and nothing after this hook runs.
    const std::string message = "Invalid KAVRO daemon port";
    kvoutput::OutputCommandResult(cmd, kvoutput::Outcome::Line(kvoutput::GeneralError(message)));
    return base::Error::Coded(kInvalidPortExit, message);
  }
  return {};
}

base::Error RootPostRun(cli::Command&, const cli::Args&) {
  kvapi::CloseConnection();
  return {};
}

base::Error RootRun(cli::Command& cmd, const cli::Args&) {
  WriteOut(stdout, cmd.HelpText());
  return {};
}

// Integer conversion failures of the command's own flags keep only the part
// naming the value and the flag; messages about inherited flags stay whole.
base::Error FlagParseError(cli::Command& cmd, const cli::FlagError& fe) {
  std::string message = fe.message;
  if (fe.kind == cli::FlagErrorKind::kIntConversion) {
    for (const cli::Flag* f : cmd.LocalFlags()) {
      if (message.find(f->name) != std::string::npos)
        message = message.substr(0, message.find(':'));
    }
  }
  kvoutput::OutputCommandResult(cmd, base::Error::Plain(message));
  return kvoutput::SyntaxError(message);
}

[[noreturn]] void RunCompletion(cli::Command& root, const cli::Args& args) {
  bool with_desc = args[0] == cli::kCompleteCmd;
  cli::Args words(args.begin() + 1, args.end());
  if (words.empty()) words.push_back("");
  base::Error prepare_error;
  cli::Completions c = cli::Complete(root, words, [&](cli::Command& cmd) {
    prepare_error = RootPreRun(cmd, {});  // log line and port, as for any command
    return prepare_error;
  });
  if (prepare_error) Exit(prepare_error.Code());
  WriteOut(stdout, cli::FormatCompletions(c, with_desc));
  Exit(0);
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCmd() {
  auto root = std::make_unique<cli::Command>();
  root->use = "kavroctl";
  root->long_text = kWelcome;
  root->run = RootRun;
  root->persistent_pre_run = RootPreRun;
  root->persistent_post_run = RootPostRun;
  auto& pf = root->PersistentFlags();
  pf.Bool(&g_verbosity, "verbosity", 0, false, "output verbosity");
  pf.String(&kvoutput::FormatSetting(), "format", 0, "default", "output format <default|json>")
      .complete_values = {"default", "json"};
  pf.Int32(&g_rpc_port, "daemon-port", 0, 50056, "KAVRO Daemon Port");
  for (auto& cmd : subcmd::NewVerbCmds()) root->AddCommand(std::move(cmd));
  return root;
}

bool CheckFirstArg(cli::Command& root, const cli::Args& args) {
  if (args.empty()) return true;
  const std::string& first = args[0];
  if (first == cli::kCompleteCmd || first == cli::kCompleteNoDescCmd) return true;
  if (root.FindChild(first)) return true;
  WriteOut(stdout, "Unknown command " + first + "\n");
  WriteOut(stderr, root.UsageText());
  return false;
}

void Execute(cli::Command& root, const cli::Args& args) {
  if (!args.empty() && (args[0] == cli::kCompleteCmd || args[0] == cli::kCompleteNoDescCmd)) {
    RunCompletion(root, args);
  }
  cli::ExecResult result = cli::Execute(root, args, FlagParseError);
  auto [code, message] = kvoutput::ExtractCodeMessage(result.error);
  if (code == kvoutput::kCodeInvalidArgument && result.command) {
    WriteOut(stderr, result.command->UsageText());
  }
  Exit(code);
}

namespace {

// A result that did not reach standard output (a full disk behind a
// redirection) fails the command whatever it reported: the status line has
// gone out already, so one more line and the exit status say so. A reader
// that went away (EPIPE) is no failure of ours.
uint32_t CheckStdoutWritten(uint32_t code) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int err = errno;
  if ((flushed && std::ferror(stdout) == 0) || err == EPIPE) return code;
  const std::string reason = err != 0 ? ": " + base::ErrnoText(err) : "";
  WriteOut(stderr, "write standard output" + reason + "\n");
  return code == base::kCodeOK ? base::kCodeUnknown : code;
}

}  // namespace

void Exit(uint32_t code) {
  code = CheckStdoutWritten(code);
  std::fflush(stderr);
  // Also where a command failed before its post-run hook: no thread of
  // gRPC's may be ending while the process ends (see CloseConnection).
  kvapi::CloseConnection();
  kvlog::Free();
  base::ExitNow(ExitStatus(code));
}

void SetCommandLine(int argc, char** argv) {
  // Logged with any key material masked (the log outlives the command).
  g_command_line = kvlog::LoggedCommandLine(std::vector<std::string_view>(argv, argv + argc));
}

}  // namespace app
