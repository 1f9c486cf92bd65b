#include "common/args.h"
#include "host/terminal/prompt.h"
#include "kvapi/daemon.h"
#include "subcmd/edit/hidden_key.h"
#include "subcmd/edit/sed_key_file.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::edit {
namespace {

// The keys live here from the pre-run step to the call, then are wiped.
struct State {
  kvapi::ConfigEditRequest request;
  // Declaring a destructor also drops the implicit move, so moving a State copies the request, and
  // each copy wipes its own.
  ~State() { WipeSedConfig(*request.mutable_sed_conf()); }
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (args.empty()) return kvoutput::SyntaxError("Requires at least 1 argument(s)");
  if (args[0] != "sed") return kvoutput::NonExistError("Unknown config:  " + args[0]);
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) return kvoutput::SyntaxError(msg);
  s.request.set_type(kvapi::CT_SED);
  kvapi::SedConfig& conf = *s.request.mutable_sed_conf();
  if (args[1] == "file") {
    if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) {
      return kvoutput::SyntaxError(msg);
    }
    if (base::Error err = ReadSedKey(args[2], conf)) {
      return kvoutput::SyntaxError(err.Message() + ": " + args[2]);
    }
    return {};
  }
  if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) return kvoutput::SyntaxError(msg);
  if (!common::IsValidGUID(args[1])) return kvoutput::GeneralError("Invalid GUID: " + args[1]);
  std::string& key = (*(*conf.mutable_key_map())[args[1]].mutable_range_key())[0];
  if (base::Error err = ReadHiddenKeyFromTerminal("Enter Key: ", key)) {
    WipeSedConfig(conf);
    if (host::terminal::IsInterrupt(err)) return base::CanceledError("operation canceled");
    if (err.HasCode()) return err;  // a refused key, named without its text
    return kvoutput::SyntaxError("Failed to read key");
  }
  return {};
}

kvoutput::Outcome Run(cli::Command&, State& s) {
  kvapi::ConfigEditReply reply;
  base::Error err = kvapi::daemon::ConfigEdit(s.request, &reply);
  WipeSedConfig(*s.request.mutable_sed_conf());
  return err;
}

}  // namespace

std::unique_ptr<cli::Command> NewEditConfigCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "config <config_name> <value>",
      .aliases = {"conf"},
      .short_text = "Edit a global config",
      .example = "  # Add single SED key for <NQN/WWID>\n"
                 "    kavroctl edit config sed <NQN/WWID>\n"
                 "\n"
                 "  # Import batched SED NQN/WWID,KEY from file\n"
                 "    kavroctl edit config sed file <filename>\n"
                 "    file content format:\n"
                 "    <NQN1/WWID1>, <KEY1>\n"
                 "    <NQN1/WWID1>, <KEY2>\n"
                 "    ...\n"
                 "    <NQNn/WWIDn>, <KEYn>",
      .valid_args = {"sed"},
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::edit
