#include "subcmd/completion/completion.h"

#include <algorithm>
#include <cstdio>

#include "cli/complete.h"

namespace subcmd::completion {

const char* const kLoadingHowTo = R"(To load completions:

Bash:

  $ source <(yourprogram completion bash)

  # To load completions for each session, execute once:
  # Linux:
  $ yourprogram completion bash > /etc/bash_completion.d/yourprogram
  # macOS:
  $ yourprogram completion bash > /usr/local/etc/bash_completion.d/yourprogram

Zsh:

  # If shell completion is not already enabled in your environment,
  # you will need to enable it.  You can execute the following once:

  $ echo "autoload -U compinit; compinit" >> ~/.zshrc

  # To load completions for each session, execute once:
  $ yourprogram completion zsh > "${fpath[1]}/_yourprogram"

  # You will need to start a new shell for this setup to take effect.

Fish:

  $ yourprogram completion fish | source

  # To load completions for each session, execute once:
  $ yourprogram completion fish > ~/.config/fish/completions/yourprogram.fish
)";

namespace {

base::Error CheckArgs(cli::Command& cmd, const cli::Args& args) {
  if (args.size() != 1) {
    return base::Error::Plain("accepts 1 arg(s), received " + std::to_string(args.size()));
  }
  const auto& valid = cmd.valid_args;
  if (std::find(valid.begin(), valid.end(), args[0]) == valid.end()) {
    return base::Error::Plain("invalid argument \"" + args[0] + "\" for \"" + cmd.CommandPath() +
                              "\"");
  }
  return {};
}

base::Error Run(cli::Command& cmd, const cli::Args& args) {
  std::string script = cli::CompletionScript(args[0], cmd.Root().Name());
  std::fwrite(script.data(), 1, script.size(), stdout);
  return {};
}

}  // namespace

void MakeCompletionCmd(cli::Command& cmd) {
  cmd.disable_flags_in_use_line = true;
  cmd.valid_args = {"bash", "zsh", "fish"};
  cmd.args_check = CheckArgs;
  cmd.run = Run;
}

}  // namespace subcmd::completion
