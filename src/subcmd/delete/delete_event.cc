/*
 * Asks the daemon to delete event entries, chosen by a date, by the number of latest entries to
 * keep, or by both. The flags write into State, PreRun checks them and turns the date into an
 * epoch, and Run sends both values. Run needs PreRun first, since the epoch is set only there.
 */
#include "kvapi/daemon.h"
#include "subcmd/cc_args.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::del {
namespace {

struct State {
  std::string date;
  // -1 stands for no count given. Zero cannot play that part, because it is a real request that
  // keeps no entries.
  int32_t entries = -1;
  int64_t epoch = 0;
};

kvoutput::Outcome PreRun(cli::Command&, const cli::Args&, State& s) {
  // The flag's default of -1 has to pass here; the check further down refuses it when there is no
  // date either.
  if (s.entries < -1) return kvoutput::SyntaxError("Argument 'max_entries' cannot be negative");
  // An epoch of 0 goes to the daemon when only a count was given.
  s.epoch = 0;
  if (!s.date.empty()) {
    auto epoch = ParseEventDate(s.date);
    if (!epoch.Ok()) return epoch.Err();
    s.epoch = *epoch;
  } else if (s.entries == -1) {
    return kvoutput::SyntaxError("Requires at least 1 argument(s)");
  }
  return {};
}

kvoutput::Outcome Run(cli::Command&, const State& s) {
  kvapi::EventDeleteRequest request;
  request.set_epoch(s.epoch);
  request.set_entries(s.entries);
  kvapi::Void reply;
  return kvapi::daemon::EventDelete(request, &reply);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteEventCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "event",
      .aliases = {"ev"},
      .short_text = "Delete event entries",
      .example = "  # Keep the latest 1000 entries and delete all others.\n"
                 "    kavroctl delete event -e 1000\n"
                 "  # Delete the event entries order than 2022/05/20\n"
                 "    kavroctl delete event -d 2022/05/20\n"
                 "  # Delete all events\n"
                 "    kavroctl delete event -e 0",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().String(&st.date, "date", 'd', "", "Delete event entries before the date.");
            cmd.Flags().Int32(&st.entries, "entries", 'e', -1,
                              "Keep the latest number of entries.");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::del
