#include <cstdio>

#include "cli/command.h"
#include "cli/parse.h"

namespace cli {
namespace {

void PrintHelp(const Command& cmd) {
  std::string text = cmd.HelpText();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The hook of the nearest command on the path to the root that has one.
const RunFn* Nearest(Command& cmd, RunFn Command::*hook) {
  for (Command* c = &cmd; c; c = c->Parent())
    if (c->*hook) return &(c->*hook);
  return nullptr;
}

}  // namespace

ExecResult Execute(Command& root, const Args& args, const FlagErrorFn& on_flag_error) {
  auto [cmd, rest] = FindCommand(root, args);
  ExecResult result{cmd, {}};

  ParsedArgs parsed = ParseFlags(*cmd, rest);
  if (parsed.error) {
    result.error = on_flag_error(*cmd, *parsed.error);
    return result;
  }
  if (cmd->HelpRequested() || !cmd->Runnable()) {
    PrintHelp(*cmd);
    return result;
  }
  const Args& positional = parsed.positional;
  if (cmd->args_check) {
    if ((result.error = cmd->args_check(*cmd, positional))) return result;
  }
  // The root's hook prepares every command; the nearest hook below it, if
  // any, adds the checks of its part of the tree.
  const RunFn& root_hook = cmd->Root().persistent_pre_run;
  if (root_hook && (result.error = root_hook(*cmd, positional))) return result;
  if (const RunFn* hook = Nearest(*cmd, &Command::persistent_pre_run); hook && hook != &root_hook) {
    if ((result.error = (*hook)(*cmd, positional))) return result;
  }
  if (cmd->pre_run && (result.error = cmd->pre_run(*cmd, positional))) return result;
  if ((result.error = cmd->run(*cmd, positional))) return result;
  if (cmd->post_run && (result.error = cmd->post_run(*cmd, positional))) return result;
  if (const RunFn* hook = Nearest(*cmd, &Command::persistent_post_run)) {
    result.error = (*hook)(*cmd, positional);
  }
  return result;
}

}  // namespace cli
