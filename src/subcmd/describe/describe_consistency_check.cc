/*
 * Shows the consistency check schedule and the progress of the current task. Run fetches the
 * daemon's reply, BuildCCResult copies it into plain structs, and from there either ToJson or
 * PrintCCResult produces the output. Schedule mode and policy become text while the result is
 * built, whereas times stay epochs in the JSON and are formatted only for printing. A subtask's
 * status is not stored but worked out from its times and positions when it is printed.
 */
#include "subcmd/describe/describe_consistency_check.h"

#include <fmt/format.h>

#include <cstdio>

#include "common/local_time.h"
#include "kvapi/daemon.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::describe {

// The mode is the index into the table, so the order of the names has to match the numbers in the
// reply: 2 gives "hourly" and 6, being past the end, gives "".
std::string scheduleModeToString(int mode) {
  static const char* const kNames[] = {"off",   "continuously", "hourly",
                                       "daily", "weekly",       "monthly"};
  return mode >= 0 && mode < 6 ? kNames[mode] : "";
}

std::string policyToString(int policy) {
  switch (policy) {
    case kvapi::CCP_STOP_ON_ERROR:
      return "stop_on_error";
    case kvapi::CCP_AUTO_FIX:
      return "auto_fix";
    default:
      return "";
  }
}

std::string timeToString(int64_t epoch) { return epoch == 0 ? "" : common::LocalTimeText(epoch); }

// The order of the tests matters. An aborted task may also have start and end times, so that flag
// is looked at first; after it, no times at all means waiting, and a start without an end means
// running.
std::string SubTaskStatus(const CCSubTask& task) {
  if (task.Aborted) return "Aborted";
  if (task.StartedEpoch == 0 && task.EndEpoch == 0) return "Pending";
  if (task.StartedEpoch > 0 && task.EndEpoch == 0) {
    // Nothing to check yet counts as no progress.
    const double progress = task.EndPos == 0 ? 0.0
                                             : static_cast<double>(task.CurPos) * 100 /
                                                   static_cast<double>(task.EndPos);
    return fmt::format("Checking (progress: {:.2f}%)", progress);
  }
  // A subtask that has an end time and was not aborted ends up here.
  return "Completed";
}

CCResult BuildCCResult(const kvapi::CCDescribeReply& reply) {
  CCResult r;
  r.ScheduleMode = scheduleModeToString(reply.schedule_mode());
  r.ScheduleBaseTime = reply.schedule_base_epoch();
  r.ExcludedDgs.assign(reply.excluded_dgs().begin(), reply.excluded_dgs().end());
  r.Policy = policyToString(reply.cc_policy());
  r.NextScheduleTime = reply.next_schedule_epoch();
  // Without a task in the reply the current task is an idle one.
  const kvapi::CCTask& task = reply.cur_task();
  r.CurrentTask.Running = task.running();
  r.CurrentTask.StartedEpoch = task.started_epoch();
  r.CurrentTask.EndEpoch = task.end_epoch();
  r.CurrentTask.Policy = task.policy();
  r.CurrentTask.CurIdx = task.cur_idx();
  for (const kvapi::CCSubTask& sub : task.sub_tasks()) {
    // The values are matched to the members of CCSubTask by position. Reordering that struct
    // without changing this line could swap equal types, such as the two positions, without a
    // compile error.
    r.CurrentTask.SubTasks.push_back({sub.dg_id(), sub.cur_pos(), sub.end_pos(),
                                      sub.started_epoch(), sub.end_epoch(), sub.aborted()});
  }
  return r;
}

namespace {

// This overload has to stand before NullWhenEmpty: it is in the unnamed namespace, so the template
// finds it only if it is already declared there.
kvoutput::Json ToJson(const CCSubTask& t) {
  return {{"DgId", t.DgId},         {"CurPos", t.CurPos},
          {"EndPos", t.EndPos},     {"StartedEpoch", t.StartedEpoch},
          {"EndEpoch", t.EndEpoch}, {"Aborted", t.Aborted}};
}

// Lists the reply left empty are null, as absent ones.
template <class T>
kvoutput::Json NullWhenEmpty(const std::vector<T>& list) {
  if (list.empty()) return nullptr;
  kvoutput::Json out = kvoutput::Json::array();
  for (const T& item : list) {
    // Numbers are stored as they are and structs go through ToJson. The choice is made at compile
    // time, so no ToJson for plain numbers has to exist.
    if constexpr (std::is_arithmetic_v<T>) {
      out.push_back(item);
    } else {
      out.push_back(ToJson(item));
    }
  }
  return out;
}

}  // namespace

kvoutput::Json ToJson(const CCResult& r) {
  const CCTask& t = r.CurrentTask;
  // The task's policy is written as its number, unlike the schedule's policy below, which is text.
  kvoutput::Json task = {{"Running", t.Running},   {"StartedEpoch", t.StartedEpoch},
                         {"EndEpoch", t.EndEpoch}, {"Policy", static_cast<int>(t.Policy)},
                         {"CurIdx", t.CurIdx},     {"SubTasks", NullWhenEmpty(t.SubTasks)}};
  return {{"ScheduleMode", r.ScheduleMode},
          {"ScheduleBaseTime", r.ScheduleBaseTime},
          {"ExcludedDgs", NullWhenEmpty(r.ExcludedDgs)},
          {"Policy", r.Policy},
          {"NextScheduleTime", r.NextScheduleTime},
          {"CurrentTask", std::move(task)}};
}

void PrintCCResult(cli::Command&, const CCResult& r) {
  std::string ids;
  for (uint32_t id : r.ExcludedDgs) {
    // The separator goes in front of each ID but the first, so DGs 1 and 3 show as [1 3] and an
    // empty list as [].
    if (!ids.empty()) ids += ' ';
    ids += std::to_string(id);
  }
  // Labels are padded to 20 columns so the values line up: "Schedule Mode:" has 14 characters and
  // gets 6 blanks.
  std::string out = fmt::format("{:<20}{}\n", "Schedule Mode:", r.ScheduleMode);
  out += fmt::format("{:<20}{}\n", "Schedule Base:", timeToString(r.ScheduleBaseTime));
  out += fmt::format("{:<20}[{}]\n", "Excluded DGs:", ids);
  out += fmt::format("{:<20}{}\n", "Policy:", r.Policy);
  out += fmt::format("{:<20}{}\n", "Next Schedule:", timeToString(r.NextScheduleTime));
  // Subtasks are printed only while the task runs; the JSON carries them in either case.
  if (r.CurrentTask.Running) {
    out += fmt::format("{:<20}{} DG(s)\n", "Current Task:", r.CurrentTask.SubTasks.size());
    for (const CCSubTask& sub : r.CurrentTask.SubTasks) {
      // The empty padded field indents these lines by 20 columns, under the values above.
      out += fmt::format("{:<20}-DG{}: {}\n", "", sub.DgId, SubTaskStatus(sub));
      out += fmt::format("{:<20}\tStart Time: {}\n", "", timeToString(sub.StartedEpoch));
      out += fmt::format("{:<20}\tEnd Time: {}\n", "", timeToString(sub.EndEpoch));
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

namespace {

kvoutput::Outcome Run(cli::Command& cmd, NoState&) {
  kvapi::CCDescribeReply reply;
  if (base::Error err = kvapi::daemon::CCDescribe(kvapi::Void(), &reply)) {
    return err;
  }
  // The struct owns copies of all it needs, so the outcome does not depend on the reply, which
  // ends with this function.
  return kvoutput::Outcome::Result(cmd, {}, BuildCCResult(reply), PrintCCResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribeCCCmd() {
  return NewNounCmd(NounSpec<NoState>{
      .use = "consistency_check",
      .aliases = {"cc"},
      .short_text = "Describe consistency check information",
      .example = "  # Describe consistency check information\n"
                 "    kavroctl describe cc",
      .run = Run,
  });
}

}  // namespace subcmd::describe
