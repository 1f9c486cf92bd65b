#include "subcmd/delete/delete_config.h"

#include <cstdio>
#include <string>

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"

namespace subcmd::del {
namespace {

constexpr char kDeleteAllPhrase[] = "IMEANTODELETEALL";

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

// One line of standard input without the line break (empty at its end).
std::string ReadLine() {
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == '\n') line.push_back('\n');
  const size_t start = line.find_first_not_of("\r\n");
  if (start == std::string::npos) return "";
  const size_t end = line.find_last_not_of("\r\n");
  return line.substr(start, end + 1 - start);
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, kvapi::ConfigDeleteRequest& request) {
  request.Clear();
  if (args.empty()) return Report(cmd, kvoutput::SyntaxError("Requires at least 1 argument(s)"));
  if (args[0] == "led") {
    if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
      return Report(cmd, kvoutput::SyntaxError(msg));
    }
    request.set_type(kvapi::CT_LED);
    return {};
  }
  if (args[0] == "sed") {
    if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
      return Report(cmd, kvoutput::SyntaxError(msg));
    }
    request.set_type(kvapi::CT_SED);
    kvapi::SedDeleteRequest& sed = *request.mutable_sed_req();
    if (args[1] == "all") {
      std::fputs("Do you really want to delete all SED key?\n", stdout);
      std::fputs("Repeat IMEANTODELETEALL to continue: ", stdout);
      std::fflush(stdout);
      if (ReadLine() != kDeleteAllPhrase) {
        return Report(cmd, kvoutput::SyntaxError("Input text does not match IMEANTODELETEALL"));
      }
      sed.set_flags(1);
      return {};
    }
    if (!common::IsValidGUID(args[1])) {
      return Report(cmd, kvoutput::SyntaxError("Invalid GUID: " + args[1]));
    }
    sed.set_guid(args[1]);
    return {};
  }
  return Report(cmd, kvoutput::SyntaxError("Config not found: " + args[0]));
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteConfigCmd() {
  auto request = std::make_shared<kvapi::ConfigDeleteRequest>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "config <config_name>";
  cmd->aliases = {"conf"};
  cmd->short_text = cmd->long_text = "Delete a global config";
  cmd->example =
      "  # Delete a SED key\n"
      "    kavroctl delete config sed <GUID>\n"
      "  # Delete all SED key\n"
      "    kavroctl delete config sed all";
  cmd->valid_args = {"led", "sed"};
  cmd->pre_run = [request](cli::Command& c, const cli::Args& args) {
    return PreRun(c, args, *request);
  };
  cmd->run = [request](cli::Command& c, const cli::Args&) {
    kvapi::ConfigDeleteReply reply;
    return Report(c, kvapi::Call(&kvapi::KavroAPI::Stub::ConfigDelete, kvapi::GetAPIClient(),
                                 *request, &reply));
  };
  return cmd;
}

}  // namespace subcmd::del
