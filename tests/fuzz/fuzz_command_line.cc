// The command-line layer on arbitrary argv: command lookup, flag parsing, help
// and completion over the real command tree. Nothing runs a command, and the
// completion hook does not reach for a daemon.
#include "app/root.h"
#include "cli/command.h"
#include "cli/complete.h"
#include "cli/parse.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text) || size > 512) return 0;
  const cli::Args args = kvfuzz::SplitAtNul(text);

  auto root = app::NewRootCmd();
  auto [cmd, rest] = cli::FindCommand(*root, args);
  if (cmd != nullptr) {
    const cli::ParsedArgs parsed = cli::ParseFlags(*cmd, rest);
    (void)parsed;
    (void)cmd->HelpText();
    (void)cmd->UsageText();
    (void)cmd->CommandPath();
  }
  const auto no_daemon = [](cli::Command&) { return kv::Error::Plain("no daemon in a fuzz run"); };
  const cli::Completions offered = cli::Complete(*root, args, no_daemon);
  (void)cli::FormatCompletions(offered, true);
  (void)cli::FormatCompletions(offered, false);
  return 0;
}
