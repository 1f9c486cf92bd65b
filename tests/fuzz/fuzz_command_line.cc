// The command-line layer on arbitrary argv (NUL-separated words): command
// lookup, flag parsing, help and completion over the real command tree.
// Nothing runs a command. Every logged line is one line without any control
// character, whatever the words hold, and a line that resolves to `edit
// config sed` reaches the log with the key words masked, whatever aliases and
// flags it uses.
// The tree is built once (building it is most of a run otherwise); every flag
// gets its initial value back after each input, so that no input sees
// another's. The nouns' own completion functions ask the daemon and are left
// out.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/root.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "cli/command.h"
#include "cli/complete.h"
#include "cli/parse.h"
#include "fuzz_input.h"
#include "kvlog/command_line.h"

namespace {

struct SavedFlag {
  cli::Flag* flag = nullptr;
  bool b = false;
  int32_t i = 0;
  std::string s;
  std::vector<std::string> list;
};

std::unique_ptr<cli::Command> root;
std::vector<SavedFlag> initial;

void Prepare(cli::Command& cmd) {
  cmd.complete_args = nullptr;
  for (const cli::Flag* f : cmd.LocalFlags()) {
    SavedFlag saved;
    saved.flag = const_cast<cli::Flag*>(f);
    if (f->bool_value) saved.b = *f->bool_value;
    if (f->int_value) saved.i = *f->int_value;
    if (f->string_value) saved.s = *f->string_value;
    if (f->list_value) saved.list = *f->list_value;
    initial.push_back(std::move(saved));
  }
  for (const auto& child : cmd.Children()) Prepare(*child);
}

// The logged line holds no C0 control (line feed included), no DEL, no C1
// control and no bidirectional control, and is valid UTF-8 as far as it came
// from valid input: it can neither start a forged entry nor move or reorder
// what a reader of the log sees.
void CheckOneCleanLine(const cli::Args& args) {
  std::vector<std::string_view> argv{"kavroctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string logged = kvlog::LoggedCommandLine(argv);
  for (size_t i = 0; i < logged.size();) {
    const auto c = static_cast<unsigned char>(logged[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (c < 0x80) {
      ++i;
      continue;
    }
    const base::Utf8Char u = base::DecodeUtf8(logged, i);
    if (u.length == 0) std::abort();  // an invalid byte is shown as \xNN
    const char32_t cp = u.code_point;
    if (cp <= 0x9F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
      std::abort();
    }
    i += u.length;
  }
}

// Every positional word after "sed" of `edit config sed` is kept out of the
// logged line (unless it also stands, as a part of some word, before the
// masking starts: then its presence proves nothing). Words are compared as
// the log shows them, with their control characters escaped.
void CheckKeysMasked(const cli::Command& cmd, const cli::Args& args, const cli::Args& positional) {
  if (cmd.CommandPath() != "kavroctl edit config" || positional.empty() || positional[0] != "sed") {
    return;
  }
  std::vector<std::string_view> argv{"kavroctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string logged = kvlog::LoggedCommandLine(argv);
  // The first "sed" itself stays in the line; masking starts after it.
  auto kept_end = std::find(argv.begin(), argv.end(), "sed");
  if (kept_end != argv.end()) ++kept_end;
  for (size_t i = 1; i < positional.size(); ++i) {
    const std::string word = base::EscapeControls(positional[i]);
    if (word.empty() || kvlog::kMaskedWord.find(word) != std::string_view::npos ||
        word.find(' ') != std::string::npos) {
      continue;
    }
    const bool shown_before = std::any_of(argv.begin(), kept_end, [&](std::string_view w) {
      return base::EscapeControls(w).find(word) != std::string::npos;
    });
    if (!shown_before && logged.find(word) != std::string::npos) std::abort();
  }
}

void Restore() {
  for (const SavedFlag& saved : initial) {
    cli::Flag& f = *saved.flag;
    f.changed = false;
    if (f.bool_value) *f.bool_value = saved.b;
    if (f.int_value) *f.int_value = saved.i;
    if (f.string_value) *f.string_value = saved.s;
    if (f.list_value) *f.list_value = saved.list;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = app::NewRootCmd();
  Prepare(*root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text) || size > 512) return 0;
  const cli::Args args = kvfuzz::SplitAtNul(text);

  auto [cmd, rest] = cli::FindCommand(*root, args);
  if (cmd == nullptr) std::abort();
  const cli::ParsedArgs parsed = cli::ParseFlags(*cmd, rest);
  CheckOneCleanLine(args);
  CheckKeysMasked(*cmd, args, parsed.positional);
  (void)cmd->HelpText();
  (void)cmd->UsageText();
  (void)cmd->CommandPath();
  Restore();

  // Completion of the words after "__complete", or of all of them.
  const bool request = args[0] == cli::kCompleteCmd || args[0] == cli::kCompleteNoDescCmd;
  const cli::Args words(args.begin() + (request ? 1 : 0), args.end());
  const auto ready = [](cli::Command&) { return base::Error(); };
  const cli::Completions offered = cli::Complete(*root, words, ready);
  const std::string lines = cli::FormatCompletions(offered, args[0] != cli::kCompleteNoDescCmd);
  if (lines.back() != '\n' ||
      lines.find(":" + std::to_string(offered.directive)) == std::string::npos) {
    std::abort();
  }
  Restore();
  return 0;
}
