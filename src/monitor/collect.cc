#include "monitor/collect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "base/parse_int.h"
#include "host/exec.h"

namespace monitor {
namespace {

// Every event the log holds, whatever its time: the client's default window
// is the last year only.
const std::vector<std::string> kAllEvents = {
    "list", "event", "--start-time", "1970-01-01 00:00:00", "--end-time", "9999-12-31 23:59:59"};

// The test for a regular file is needed because access with X_OK also succeeds on a directory that
// may be searched.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Command(const std::vector<std::string>& args) {
  std::string out = args[0] + " " + args[1];
  // describe names its item.
  if (args.size() > 2 && !args[2].starts_with("-")) out += " " + args[2];
  return out;
}

// The runs of one collection, all under its deadline. Once one run is cut
// off, the snapshot is only that the daemon did not answer in time.
class Runner {
 public:
  explicit Runner(const CollectOptions& options) : options_(options) {}

  // The output of one kavroctl run, or why there is none.
  base::Result<host::ProgramOutput> Run(std::vector<std::string> args) {
    if (timed_out_) return base::Error::Plain("timed out");
    const std::string command = Command(args);
    args.insert(args.end(), {"--format", "json"});
    if (options_.daemon_port) args.insert(args.end(), {"--daemon-port", *options_.daemon_port});
    auto out = host::RunProgramAnyStatus(options_.kavroctl, args, /*separate_stderr=*/true,
                                         options_.deadline);
    if (out.Ok() && out->timed_out) {
      timed_out_ = true;
      timed_out_command_ = command;
      return base::Error::Plain("timed out");
    }
    return out;
  }

  // The record of one command, or an error line naming the command.
  base::Result<Envelope> Record(const std::vector<std::string>& args) {
    auto out = Run(args);
    if (!out.Ok()) return base::Error::Plain(Command(args) + ": " + out.Err().Message());
    auto envelope = ReadEnvelope(out->output);
    if (!envelope.Ok()) {
      return base::Error::Plain(Command(args) + ": " + envelope.Err().Message() + " (exit status " +
                                std::to_string(out->exit_status) + ")");
    }
    return envelope;
  }

  bool TimedOut() const { return timed_out_; }
  std::string TimeoutText() const {
    return "timed out after " + std::to_string(options_.timeout_seconds) + " s: kavroctl " +
           timed_out_command_ + " did not finish";
  }

 private:
  const CollectOptions& options_;
  bool timed_out_ = false;
  std::string timed_out_command_;
};

std::string Failure(const std::vector<std::string>& args, const Envelope& record) {
  return Command(args) + ": " + record.error_message + " (code " +
         std::to_string(record.error_code) + ")";
}

// The part a successful record holds, read by read; nullopt with an error
// line otherwise.
template <class T, class Read>
std::optional<T> Part(base::Result<Envelope> record, const std::vector<std::string>& args,
                      Read read, std::vector<std::string>& errors) {
  if (!record.Ok()) {
    errors.push_back(record.Err().Message());
    return std::nullopt;
  }
  if (record->error_code != 0) {
    errors.push_back(Failure(args, *record));
    return std::nullopt;
  }
  auto value = read(record->result);
  if (!value.Ok()) {
    errors.push_back(Command(args) + ": " + value.Err().Message());
    return std::nullopt;
  }
  return std::move(*value);
}

// The SMART logs of pds, one describe each (the command takes one PD). A PD
// deleted since the list (not found) is left out; any other failure fails
// the part.
std::optional<std::vector<DriveHealth>> ReadHealth(Runner& runner,
                                                   const std::vector<PhysicalDrive>& pds,
                                                   std::vector<std::string>& errors) {
  std::vector<DriveHealth> out;
  for (const PhysicalDrive& pd : pds) {
    const std::vector<std::string> args = {"describe", "physical_drive", std::to_string(pd.pd_id)};
    auto record = runner.Record(args);
    if (record.Ok() && record->error_code == base::kCodeNotFound) continue;
    auto health =
        Part<std::optional<DriveHealth>>(std::move(record), args, ReadDriveHealth, errors);
    if (!health) return std::nullopt;
    if (*health) out.push_back(**health);
  }
  return out;
}

}  // namespace

base::Result<Envelope> RunRecord(const CollectOptions& options,
                                 const std::vector<std::string>& args) {
  Runner runner(options);
  auto record = runner.Record(args);
  if (runner.TimedOut()) return base::Error::Plain(runner.TimeoutText());
  return record;
}

base::Result<std::string> FindKavroctl() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + "kavroctl";
    if (IsExecutableFile(path)) return path;
  }
  std::string found = host::LookPath("kavroctl");
  if (found.empty())
    return base::Error::Plain("kavroctl not found next to this program or on PATH");
  return found;
}

base::Error CheckPort(const std::string& text) {
  auto port = base::ParseUint(text, 16);
  if (!port.Ok() || *port == 0) {
    return base::Error::Plain("invalid --daemon-port \"" + text + "\": a port from 1 to 65535");
  }
  return {};
}

base::Result<Snapshot> Collect(const CollectOptions& options) {
  Runner runner(options);
  auto snap = [&]() -> base::Result<Snapshot> {
    Snapshot snap;
    const std::vector<std::string> pd_args = {"list", "physical_drive"};
    auto first = runner.Record(pd_args);
    if (runner.TimedOut()) return snap;
    if (!first.Ok()) return first.Err();
    if (DaemonNotAnswering(*first)) {
      snap.errors.push_back(first->error_message);
      return snap;
    }
    snap.up = true;
    snap.physical_drives = Part<std::vector<PhysicalDrive>>(std::move(first), pd_args,
                                                            ReadPhysicalDrives, snap.errors);

    const std::vector<std::string> dg_args = {"list", "drive_group"};
    snap.drive_groups = Part<std::vector<DriveGroup>>(runner.Record(dg_args), dg_args,
                                                      ReadDriveGroups, snap.errors);
    if (options.health && snap.physical_drives) {
      snap.health = ReadHealth(runner, *snap.physical_drives, snap.errors);
    }
    if (!options.details) return snap;

    const std::vector<std::string> vd_args = {"list", "virtual_drive"};
    snap.virtual_drives = Part<std::vector<VirtualDrive>>(runner.Record(vd_args), vd_args,
                                                          ReadVirtualDrives, snap.errors);
    const std::vector<std::string> cc_args = {"describe", "consistency_check"};
    snap.consistency_check =
        Part<ConsistencyCheck>(runner.Record(cc_args), cc_args, ReadConsistencyCheck, snap.errors);

    // The event log is counted while it is parsed: it may hold many
    // thousands of events, and only their severities matter here.
    auto events = runner.Run(kAllEvents);
    if (!events.Ok()) {
      snap.errors.push_back(Command(kAllEvents) + ": " + events.Err().Message());
      return snap;
    }
    auto tally = CountEvents(events->output);
    if (!tally.Ok()) {
      snap.errors.push_back(Command(kAllEvents) + ": " + tally.Err().Message());
    } else if (tally->envelope.error_code != 0) {
      snap.errors.push_back(Failure(kAllEvents, tally->envelope));
    } else {
      snap.events = std::move(tally->counts);
    }
    return snap;
  }();
  if (!runner.TimedOut()) return snap;
  // A daemon that lets a call hang serves nobody: what was read before
  // counts for nothing.
  Snapshot late;
  late.timed_out = true;
  late.errors.push_back(runner.TimeoutText());
  return late;
}

}  // namespace monitor
