// One way to build a noun command. A new noun is written like this:
//
//   namespace {
//   struct State {             // flag values and checked arguments
//     int32_t dg_id = -1;
//     std::vector<uint32_t> ids;
//   };
//
//   // Checks the positional arguments into st. A failure is reported with
//   // ReportError(cmd, kv::SyntaxError("...")) and returned.
//   kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st);
//
//   // Daemon calls, then one report: kvoutput::OutputCommandResult(cmd, err,
//   // result, PrintThingResult). Returns the same error.
//   kv::Error Run(cli::Command& cmd, State& st);
//
//   cli::Completions Complete(const cli::Args& args, const std::string& to_complete);
//   }  // namespace
//
//   std::unique_ptr<cli::Command> NewListThingCmd() {
//     NounSpec<State> spec;
//     spec.use = "thing <ID>...";
//     spec.aliases = {"t"};
//     spec.short_text = "List things";  // long_text defaults to it
//     spec.example = "  # List thing 0\n    kavroctl list thing 0";
//     spec.flags = [](cli::Command& cmd, State& st) {
//       cmd.Flags().Int32(&st.dg_id, "dg-id", 'd', -1, "Filter by drive group ID");
//     };
//     spec.pre_run = PreRun;
//     spec.run = Run;
//     spec.complete = Complete;  // optional, as are flags and pre_run
//     return NewNounCmd(std::move(spec));
//   }
//
// and its constructor is declared in subcmd/nouns.h and listed in verbs.cc.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd {

template <class State>
struct NounSpec {
  std::string use;  // first word is the noun
  std::vector<std::string> aliases;
  std::string short_text;
  std::string long_text;  // short_text when empty
  std::string example;
  std::function<void(cli::Command& cmd, State& st)> flags;
  std::function<kv::Error(cli::Command& cmd, const cli::Args& args, State& st)> pre_run;
  std::function<kv::Error(cli::Command& cmd, State& st)> run;
  std::function<cli::Completions(const cli::Args& args, const std::string& to_complete)> complete;
};

// The command owns one State for its lifetime; every hook sees the same one.
template <class State>
std::unique_ptr<cli::Command> NewNounCmd(NounSpec<State> spec) {
  auto st = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = std::move(spec.use);
  cmd->aliases = std::move(spec.aliases);
  cmd->long_text = spec.long_text.empty() ? spec.short_text : std::move(spec.long_text);
  cmd->short_text = std::move(spec.short_text);
  cmd->example = std::move(spec.example);
  if (spec.flags) spec.flags(*cmd, *st);
  if (spec.pre_run) {
    cmd->pre_run = [st, pre_run = std::move(spec.pre_run)](cli::Command& c, const cli::Args& args) {
      return pre_run(c, args, *st);
    };
  }
  cmd->run = [st, run = std::move(spec.run)](cli::Command& c, const cli::Args&) {
    return run(c, *st);
  };
  if (spec.complete) {
    cmd->complete_args = [complete = std::move(spec.complete)](cli::Command&, const cli::Args& args,
                                                               const std::string& to_complete) {
      return complete(args, to_complete);
    };
  }
  return cmd;
}

// Reports err as the command's outcome (status line, and the JSON record in
// JSON format) and returns it: for checks and calls that end the command.
inline kv::Error ReportError(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

}  // namespace subcmd
