// One way to build a noun command. A noun's hooks return their outcome and
// print no status line; NewNounCmd hands each outcome to the one reporter,
// kvoutput::OutputCommandResult, and passes its error on to the command
// layer. A new noun is written like this:
//
//   namespace {
//   struct State {             // flag values and checked arguments
//     int32_t dg_id = -1;
//     std::vector<uint32_t> ids;
//   };
//
//   // Checks the positional arguments into st; a failure is returned as it
//   // is, e.g. kvoutput::SyntaxError("...") (an error is an outcome).
//   kvoutput::Outcome PreRun(cli::Command& cmd, const cli::Args& args, State& st);
//
//   // Daemon calls, then the outcome: an error, or the result and its
//   // default-format printer,
//   //   return kvoutput::Outcome::Result(cmd, err, result, PrintThingResult);
//   kvoutput::Outcome Run(cli::Command& cmd, State& st);
//
//   cli::Completions Complete(const cli::Args& args, const std::string& to_complete);
//   }  // namespace
//
//   std::unique_ptr<cli::Command> NewListThingCmd() {
//     return NewNounCmd(NounSpec<State>{
//         .use = "thing <ID>...",
//         .aliases = {"t"},
//         .short_text = "List things",  // long_text defaults to it
//         .example = "  # List thing 0\n    kavroctl list thing 0",
//         .flags =
//             [](cli::Command& cmd, State& st) {
//               cmd.Flags().Int32(&st.dg_id, "dg-id", 'd', -1, "Filter by drive group ID");
//             },
//         .pre_run = PreRun,
//         .run = Run,
//         .complete = Complete,  // optional, as are flags, valid_args and pre_run
//     });
//   }
//
// and its constructor is declared in subcmd/nouns.h and listed in verbs.cc.
// The outcome kinds other than the usual status line and record (lines naming
// a component, several lines, a streamed record) are listed at
// kvoutput::Outcome.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd {

// The State of a noun that keeps nothing between its hooks.
struct NoState {};

template <class State>
struct NounSpec {
  // Filled with designated initialisers, in this order; a field left out is
  // empty (the braces keep -Wmissing-field-initializers quiet about it).
  std::string use{};  // first word is the noun
  std::vector<std::string> aliases{};
  std::string short_text{};
  std::string long_text{};  // short_text when empty
  std::string example{};
  std::vector<std::string> valid_args{};  // offered by completion for the first argument
  std::function<void(cli::Command& cmd, State& st)> flags{};
  // A passing pre-run prints nothing; a failing one's outcome is reported.
  std::function<kvoutput::Outcome(cli::Command& cmd, const cli::Args& args, State& st)> pre_run{};
  std::function<kvoutput::Outcome(cli::Command& cmd, State& st)> run{};
  std::function<cli::Completions(const cli::Args& args, const std::string& to_complete)> complete{};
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
  cmd->valid_args = std::move(spec.valid_args);
  if (spec.flags) spec.flags(*cmd, *st);
  if (spec.pre_run) {
    cmd->pre_run = [st, pre_run = std::move(spec.pre_run)](cli::Command& c, const cli::Args& args) {
      const kvoutput::Outcome outcome = pre_run(c, args, *st);
      if (!outcome.err) return base::Error();
      kvoutput::OutputCommandResult(c, outcome);
      return outcome.err;
    };
  }
  cmd->run = [st, run = std::move(spec.run)](cli::Command& c, const cli::Args&) {
    const kvoutput::Outcome outcome = run(c, *st);
    kvoutput::OutputCommandResult(c, outcome);
    return outcome.err;
  };
  if (spec.complete) {
    cmd->complete_args = [complete = std::move(spec.complete)](cli::Command&, const cli::Args& args,
                                                               const std::string& to_complete) {
      return complete(args, to_complete);
    };
  }
  return cmd;
}

}  // namespace subcmd
