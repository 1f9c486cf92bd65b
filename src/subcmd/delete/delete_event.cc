#include "subcmd/delete/delete_event.h"

#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "subcmd/cc_args.h"

namespace subcmd::del {
namespace {

struct State {
  std::string date;
  int32_t entries = -1;
  int64_t epoch = 0;
};

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, State& s) {
  if (s.entries < -1) {
    return Report(cmd, kvoutput::SyntaxError("Argument 'max_entries' cannot be negative"));
  }
  s.epoch = 0;
  if (!s.date.empty()) {
    auto epoch = ParseEventDate(s.date);
    if (!epoch.Ok()) return Report(cmd, epoch.Err());
    s.epoch = *epoch;
  } else if (s.entries == -1) {
    return Report(cmd, kvoutput::SyntaxError("Requires at least 1 argument(s)"));
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteEventCmd() {
  auto state = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "event";
  cmd->aliases = {"ev"};
  cmd->short_text = cmd->long_text = "Delete event entries";
  cmd->example =
      "  # Keep the latest 1000 entries and delete all others.\n"
      "    kavroctl delete event -e 1000\n"
      "  # Delete the event entries order than 2022/05/20\n"
      "    kavroctl delete event -d 2022/05/20\n"
      "  # Delete all events\n"
      "    kavroctl delete event -e 0";
  cmd->Flags().String(&state->date, "date", 'd', "", "Delete event entries before the date.");
  cmd->Flags().Int32(&state->entries, "entries", 'e', -1, "Keep the latest number of entries.");
  cmd->pre_run = [state](cli::Command& c, const cli::Args&) { return PreRun(c, *state); };
  cmd->run = [state](cli::Command& c, const cli::Args&) {
    kvapi::EventDeleteRequest request;
    request.set_epoch(state->epoch);
    request.set_entries(state->entries);
    kvapi::Void reply;
    return Report(c, kvapi::Call(&kvapi::KavroAPI::Stub::EventDelete, kvapi::GetAPIClient(),
                                 request, &reply));
  };
  return cmd;
}

}  // namespace subcmd::del
