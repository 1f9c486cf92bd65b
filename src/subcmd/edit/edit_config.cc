#include "subcmd/edit/edit_config.h"

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "subcmd/edit/hidden_key.h"
#include "subcmd/edit/sed_key_file.h"

namespace subcmd::edit {
namespace {

// The keys live here from the pre-run step to the call, then are wiped.
struct State {
  kvapi::ConfigEditRequest request;
  ~State() { WipeSedConfig(*request.mutable_sed_conf()); }
};

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& s) {
  if (args.empty()) return Report(cmd, kvoutput::SyntaxError("Requires at least 1 argument(s)"));
  if (args[0] != "sed") return Report(cmd, kvoutput::NonExistError("Unknown config:  " + args[0]));
  if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
    return Report(cmd, kvoutput::SyntaxError(msg));
  }
  s.request.set_type(kvapi::CT_SED);
  kvapi::SedConfig& conf = *s.request.mutable_sed_conf();
  if (args[1] == "file") {
    if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) {
      return Report(cmd, kvoutput::SyntaxError(msg));
    }
    if (kv::Error err = ReadSedKey(args[2], conf)) {
      return Report(cmd, kvoutput::SyntaxError(err.Message() + ": " + args[2]));
    }
    return {};
  }
  if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
    return Report(cmd, kvoutput::SyntaxError(msg));
  }
  if (!common::IsValidGUID(args[1])) {
    return Report(cmd, kvoutput::GeneralError("Invalid GUID: " + args[1]));
  }
  std::string& key = (*(*conf.mutable_key_map())[args[1]].mutable_range_key())[0];
  if (ReadHiddenKeyFromTerminal("Enter Key: ", key)) {
    WipeSedConfig(conf);
    return Report(cmd, kvoutput::SyntaxError("Failed to read key"));
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewEditConfigCmd() {
  auto state = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "config <config_name> <value>";
  cmd->aliases = {"conf"};
  cmd->short_text = cmd->long_text = "Edit a global config";
  cmd->example =
      "  # Add single SED key for <NQN/WWID>\n"
      "    kavroctl edit config sed <NQN/WWID>\n"
      "\n"
      "  # Import batched SED NQN/WWID,KEY from file\n"
      "    kavroctl edit config sed file <filename>\n"
      "    file content format:\n"
      "    <NQN1/WWID1>, <KEY1>\n"
      "    <NQN1/WWID1>, <KEY2>\n"
      "    ...\n"
      "    <NQNn/WWIDn>, <KEYn>";
  cmd->valid_args = {"sed"};
  cmd->pre_run = [state](cli::Command& c, const cli::Args& args) {
    return PreRun(c, args, *state);
  };
  cmd->run = [state](cli::Command& c, const cli::Args&) {
    kvapi::ConfigEditReply reply;
    kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::ConfigEdit, kvapi::GetAPIClient(),
                                state->request, &reply);
    WipeSedConfig(*state->request.mutable_sed_conf());
    return Report(c, err);
  };
  return cmd;
}

}  // namespace subcmd::edit
