/*
 * Deletes a global config by turning the command's arguments into a ConfigDeleteRequest and
 * sending that to the daemon. The request itself is the command's state: PreRun fills it, asking
 * for a typed confirmation before it selects all SED keys, and Run passes it on unchanged. Run
 * therefore relies on PreRun having succeeded first.
 */
#include <cstdio>
#include <string>

#include "common/args.h"
#include "kvapi/daemon.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::del {
namespace {

constexpr char kDeleteAllPhrase[] = "IMEANTODELETEALL";

// One line of standard input without the line break (empty at its end).
std::string ReadLine() {
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == '\n') line.push_back('\n');
  // Only line breaks are trimmed, at both ends; blanks stay, so the phrase typed with a trailing
  // space does not match.
  const size_t start = line.find_first_not_of("\r\n");
  if (start == std::string::npos) return "";
  const size_t end = line.find_last_not_of("\r\n");
  return line.substr(start, end + 1 - start);
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args,
                         kvapi::ConfigDeleteRequest& request) {
  // Each branch below sets only the fields it needs, so nothing may remain from an earlier use of
  // the request.
  request.Clear();
  if (args.empty()) return kvoutput::SyntaxError("Requires at least 1 argument(s)");
  if (args[0] == "led") {
    if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
      return kvoutput::SyntaxError(msg);
    }
    request.set_type(kvapi::CT_LED);
    return {};
  }
  if (args[0] == "sed") {
    if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
      return kvoutput::SyntaxError(msg);
    }
    request.set_type(kvapi::CT_SED);
    kvapi::SedDeleteRequest& sed = *request.mutable_sed_req();
    if (args[1] == "all") {
      std::fputs("Do you really want to delete all SED key?\n", stdout);
      std::fputs("Repeat IMEANTODELETEALL to continue: ", stdout);
      // The prompt does not end in a line break, so without the flush it could sit in the buffer
      // while ReadLine already waits.
      std::fflush(stdout);
      // End of input yields an empty string, which fails this match, so a run with no input
      // deletes nothing.
      if (ReadLine() != kDeleteAllPhrase) {
        return kvoutput::SyntaxError("Input text does not match IMEANTODELETEALL");
      }
      sed.set_flags(1);
      return {};
    }
    if (!common::IsValidGUID(args[1])) return kvoutput::SyntaxError("Invalid GUID: " + args[1]);
    sed.set_guid(args[1]);
    return {};
  }
  return kvoutput::SyntaxError("Config not found: " + args[0]);
}

kvoutput::Outcome Run(cli::Command&, const kvapi::ConfigDeleteRequest& request) {
  kvapi::ConfigDeleteReply reply;
  return kvapi::daemon::ConfigDelete(request, &reply);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteConfigCmd() {
  return NewNounCmd(NounSpec<kvapi::ConfigDeleteRequest>{
      .use = "config <config_name>",
      .aliases = {"conf"},
      .short_text = "Delete a global config",
      .example = "  # Delete a SED key\n"
                 "    kavroctl delete config sed <GUID>\n"
                 "  # Delete all SED key\n"
                 "    kavroctl delete config sed all",
      .valid_args = {"led", "sed"},
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::del
