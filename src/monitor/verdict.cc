/*
 * Condenses a snapshot into one status and one printable line. Judge first settles the cases where
 * the daemon or a needed part is missing, then grades drive groups, physical drives and drive
 * health in turn. Whatever is not OK becomes a Finding; the findings are sorted by Rank, the worst
 * sets the status, and their texts form the message. Performance data is gathered along the way
 * and appended after a bar.
 */
#include "monitor/verdict.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

namespace monitor {
namespace {

// Severity order, kept apart from the enum's values because those are exit statuses, where UNKNOWN
// (3) is numerically above CRITICAL (2).
int Rank(Status s) {
  switch (s) {
    case Status::kOk:
      return 0;
    case Status::kUnknown:
      return 1;
    case Status::kWarning:
      return 2;
    case Status::kCritical:
      return 3;
  }
  // Reached only by a value outside the enum, which ranks as UNKNOWN.
  return 1;
}

struct Finding {
  Status status;
  std::string text;
};

std::string Plural(size_t n, std::string_view one) {
  return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
}

std::string Line(Status status, std::string_view text, std::string_view perfdata = {}) {
  std::string line = fmt::format("KAVRO {} - {}", StatusName(status), text);
  if (!perfdata.empty()) line += fmt::format(" | {}", perfdata);
  return line;
}

// The status of value by the two ranges of one measure.
Status ByThresholds(double value, const std::optional<Range>& warning,
                    const std::optional<Range>& critical) {
  // Critical is tested first, so a value outside both ranges reports the worse status: with 80 and
  // 90 as the ranges, 95 is CRITICAL and 85 is WARNING.
  if (critical && critical->Alerts(value)) return Status::kCritical;
  if (warning && warning->Alerts(value)) return Status::kWarning;
  return Status::kOk;
}

// value;warn;crit;min in the plugins' performance data, trailing empty
// fields left out.
std::string PerfValue(std::string value, const std::optional<Range>& warning,
                      const std::optional<Range>& critical, std::string_view min) {
  // Fields are positional, so an empty one in the middle keeps its semicolon: "5%" with warning
  // 80, no critical and minimum 0 gives "5%;80;;0". With no ranges and no minimum, "41;;;" is
  // trimmed to "41".
  std::string out = fmt::format("{};{};{};{}", value, warning ? warning->text : "",
                                critical ? critical->text : "", min);
  while (out.ends_with(';')) out.pop_back();
  return out;
}

}  // namespace

Status Worse(Status a, Status b) { return Rank(a) >= Rank(b) ? a : b; }

std::string_view StatusName(Status status) {
  switch (status) {
    case Status::kOk:
      return "OK";
    case Status::kWarning:
      return "WARNING";
    case Status::kCritical:
      return "CRITICAL";
    case Status::kUnknown:
      break;
  }
  return "UNKNOWN";
}

// A word in none of the lists stays UNKNOWN. Check errors can only raise the status: OPTIMAL with
// errors becomes WARNING, FAILED stays CRITICAL.
Status DriveGroupStatus(const DriveGroupStateText& state) {
  const std::string_view word = state.word;
  Status status = Status::kUnknown;
  if (word == "OPTIMAL" || word == "INIT") {
    status = Status::kOk;
  } else if (word == "RECOVERY" || word == "REBUILD" || word == "RESYNC" ||
             word == "PARTIALLY_DEGRADED") {
    status = Status::kWarning;
  } else if (word == "DEGRADED" || word == "FAILED" || word == "RESCUE" || word == "OFFLINE") {
    status = Status::kCritical;
  }
  return state.check_errors ? Worse(status, Status::kWarning) : status;
}

// Never returns CRITICAL, which is why Judge prints no critical count for PDs.
Status PhysicalDriveStatus(std::string_view state) {
  if (state == "ONLINE" || state == "HOTSPARE" || state == "UNCONFIGURED_GOOD") return Status::kOk;
  if (state == "REBUILD" || state == "FAILED" || state == "OFFLINE" || state == "MISSING" ||
      state == "UNCONFIGURED_BAD") {
    return Status::kWarning;
  }
  return Status::kUnknown;
}

Verdict Unknown(std::string_view reason) {
  return {Status::kUnknown, Line(Status::kUnknown, reason)};
}

Verdict Judge(const Snapshot& snapshot, const Thresholds& thresholds) {
  if (!snapshot.up) {
    // The daemon serves the virtual drives: when it does not answer, their
    // data is out of reach, which is as bad as a failed drive group.
    const std::string reason =
        snapshot.errors.empty() ? "the daemon does not answer" : snapshot.errors.front();
    return {Status::kCritical, Line(Status::kCritical, reason)};
  }
  // Both lists are required, since a verdict from one alone could report OK while the other holds
  // a failure.
  if (!snapshot.drive_groups || !snapshot.physical_drives) {
    return Unknown(snapshot.errors.empty() ? "no state read" : snapshot.errors.front());
  }
  const auto& dgs = *snapshot.drive_groups;
  const auto& pds = *snapshot.physical_drives;

  std::vector<Finding> problems, notes;
  // Indexed by the numeric value of Status, 0 to 3; another enum value would need larger arrays.
  size_t dg_counts[4] = {}, pd_counts[4] = {};
  std::string perf_progress;
  for (const DriveGroup& dg : dgs) {
    const DriveGroupStateText state = SplitDriveGroupState(dg.state);
    const Status status = DriveGroupStatus(state);
    // The mark has been split off by now, so only the bare word reaches the message; check errors
    // are spelled out below.
    ++dg_counts[static_cast<int>(status)];
    std::string text = fmt::format("DG{} {}", dg.dg_id, state.word);
    if (!dg.progress.empty()) text += " " + dg.progress;
    if (state.check_errors) text += " (consistency check found errors)";
    (status == Status::kOk ? notes : problems).push_back({status, std::move(text)});
    if (!dg.progress.empty()) {
      // The leading space separates this entry from the one before it. The progress text brings
      // its own percent sign: " dg0_sync=37.50%;;;0;100".
      perf_progress += fmt::format(" dg{}_sync={};;;0;100", dg.dg_id, dg.progress);
    }
  }
  for (const PhysicalDrive& pd : pds) {
    const Status status = PhysicalDriveStatus(pd.state);
    ++pd_counts[static_cast<int>(status)];
    // A healthy PD is only counted; unlike a healthy DG it leaves no note.
    if (status == Status::kOk) continue;
    std::string text = fmt::format("PD{} {}", pd.pd_id, pd.state);
    if (!pd.progress.empty()) text += fmt::format(" {} {}", pd.progress, pd.status);
    problems.push_back({status, std::move(text)});
    if (!pd.progress.empty()) {
      perf_progress += fmt::format(" pd{}_rebuild={};;;0;100", pd.pd_id, pd.progress);
    }
  }
  std::string perf_health;
  if (snapshot.health) {
    for (const DriveHealth& h : *snapshot.health) {
      if (h.critical_warning != 0) {
        // The width of 4 includes the 0x prefix, so a bit field of 4 prints as 0x04.
        problems.push_back({Status::kWarning, fmt::format("PD{} critical warning {:#04x}", h.pd_id,
                                                          h.critical_warning)});
      }
      const auto wear = static_cast<double>(h.percentage_used);
      // Health findings are separate from the PD's state, so one drive can appear several times in
      // the message, and pd_counts is not changed by them.
      if (Status s = ByThresholds(wear, thresholds.warning.wear, thresholds.critical.wear);
          s != Status::kOk) {
        problems.push_back({s, fmt::format("PD{} wear {}%", h.pd_id, h.percentage_used)});
      }
      const auto temperature = static_cast<double>(h.temperature_celsius);
      if (Status s = ByThresholds(temperature, thresholds.warning.temperature,
                                  thresholds.critical.temperature);
          s != Status::kOk) {
        problems.push_back(
            {s, fmt::format("PD{} temperature {} C", h.pd_id, h.temperature_celsius)});
      }
      // Written for each drive with a health log, alerting or not, so the series do not depend on
      // the verdict.
      perf_health += fmt::format(
          " pd{}_wear={} pd{}_temperature={}", h.pd_id,
          PerfValue(fmt::format("{}%", h.percentage_used), thresholds.warning.wear,
                    thresholds.critical.wear, "0"),
          h.pd_id,
          PerfValue(std::to_string(h.temperature_celsius), thresholds.warning.temperature,
                    thresholds.critical.temperature, ""));
    }
  } else {
    // The drives' health could not be read: unknown, unless worse is known.
    for (const std::string& error : snapshot.errors) {
      // Matched by the start of the error line. One such line is enough to make the verdict
      // UNKNOWN, so the rest are not repeated.
      if (error.starts_with("describe physical_drive")) {
        problems.push_back({Status::kUnknown, error});
        break;
      }
    }
  }
  // Worst first; equals keep their order (DGs, then PDs, by ID).
  std::stable_sort(problems.begin(), problems.end(), [](const Finding& a, const Finding& b) {
    return Rank(a.status) > Rank(b.status);
  });

  // Starting from OK makes an empty list of problems an OK verdict.
  Status worst = Status::kOk;
  for (const Finding& f : problems) worst = Worse(worst, f.status);
  std::string text;
  if (problems.empty()) {
    text = fmt::format("{} and {} healthy", Plural(dgs.size(), "DG"), Plural(pds.size(), "PD"));
  } else {
    for (const Finding& f : problems) text += (text.empty() ? "" : ", ") + f.text;
  }
  // Work in progress on a healthy DG (an initialisation) is worth a glance.
  std::vector<std::string> busy;
  for (const Finding& f : notes) {
    // The percent sign is what tells a note with progress from a plain one: "DG0 INIT 12.00%" is
    // shown, "DG0 OPTIMAL" is not.
    if (f.text.find('%') != std::string::npos) busy.push_back(f.text);
  }
  if (!busy.empty()) text += fmt::format(" ({})", fmt::join(busy, ", "));

  const auto warn = static_cast<int>(Status::kWarning);
  const auto crit = static_cast<int>(Status::kCritical);
  const auto unknown = static_cast<int>(Status::kUnknown);
  // The trailing placeholder takes the progress and health entries, each with its own leading
  // space, so nothing is left dangling when both are empty.
  const std::string perfdata = fmt::format(
      "dgs={};;;0 dgs_warning={};;;0 dgs_critical={};;;0 dgs_unknown={};;;0 pds={};;;0 "
      "pds_warning={};;;0 pds_unknown={};;;0{}",
      dgs.size(), dg_counts[warn], dg_counts[crit], dg_counts[unknown], pds.size(), pd_counts[warn],
      pd_counts[unknown], perf_progress + perf_health);
  return {worst, Line(worst, text, perfdata)};
}

}  // namespace monitor
