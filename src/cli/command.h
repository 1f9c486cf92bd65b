// A tree of commands with nested subcommands, aliases, persistent flags and
// hooks. One process runs one command: Execute finds it, parses its flags,
// checks its arguments and runs the hooks in order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/directive.h"
#include "cli/flag.h"

namespace cli {

class Command;

using Args = std::vector<std::string>;
using RunFn = std::function<base::Error(Command& cmd, const Args& args)>;

struct Completions {
  std::vector<std::string> candidates;  // "word" or "word\tdescription"
  int directive = kDirectiveDefault;
};
using CompleteFn =
    std::function<Completions(Command& cmd, const Args& args, const std::string& to_complete)>;

class Command {
 public:
  // Texts.
  std::string use;  // first word is the name
  std::string short_text;
  std::string long_text;
  std::string example;
  std::vector<std::string> aliases;
  bool hidden = false;
  bool disable_flags_in_use_line = false;

  // Parser-level check of the positional arguments; its errors carry no code.
  RunFn args_check;
  std::vector<std::string> valid_args;  // offered by completion for the first argument
  CompleteFn complete_args;

  // Hooks, in the order they run.
  RunFn persistent_pre_run;  // the nearest one on the path to the root runs
  RunFn pre_run;
  RunFn run;
  RunFn post_run;
  RunFn persistent_post_run;  // likewise the nearest one

  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  Command* Parent() const { return parent_; }
  Command& Root();

  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  bool Runnable() const { return static_cast<bool>(run); }
  bool HasAvailableSubCommands() const;
  // Children sorted by name, hidden ones left out.
  std::vector<Command*> AvailableChildren() const;
  // Finds a direct child by name or alias.
  Command* FindChild(const std::string& word) const;

  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_flags_; }
  // This command's own flags (persistent ones included) and the -h/--help flag.
  std::vector<const Flag*> LocalFlags() const;
  // Persistent flags of the ancestors.
  std::vector<const Flag*> InheritedFlags() const;
  Flag* FindFlag(const std::string& name);
  Flag* FindShorthand(char c);

  std::string HelpText() const;
  std::string UsageText() const;

  bool HelpRequested() const { return help_; }

 private:
  friend class Parser;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  FlagSet flags_;
  FlagSet persistent_flags_;
  bool help_ = false;
  std::unique_ptr<Flag> help_flag_;
  void EnsureHelpFlag();
};

// Called for any flag-parsing failure; returns the error Execute passes on.
using FlagErrorFn = std::function<base::Error(Command& cmd, const FlagError& err)>;

// The outcome of running the command line.
struct ExecResult {
  Command* command = nullptr;  // the command that ran or failed, if any
  base::Error error;
};

// Finds the command named by args (program name excluded), parses its flags
// and runs it. Help requested, or a command without a run function, prints the
// help text to standard output and succeeds.
ExecResult Execute(Command& root, const Args& args, const FlagErrorFn& on_flag_error);

}  // namespace cli
