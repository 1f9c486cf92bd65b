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

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The output of one kavroctl run, or why there is none.
kv::Result<host::ProgramOutput> RunKavroctl(const CollectOptions& options,
                                            std::vector<std::string> args) {
  args.insert(args.end(), {"--format", "json"});
  if (options.daemon_port) args.insert(args.end(), {"--daemon-port", *options.daemon_port});
  return host::RunProgramAnyStatus(options.kavroctl, args, /*separate_stderr=*/true);
}

std::string Command(const std::vector<std::string>& args) { return args[0] + " " + args[1]; }

// The part a successful record holds, read by read; nullopt with an error
// line otherwise.
template <class T, class Read>
std::optional<T> Part(kv::Result<Envelope> record, const std::vector<std::string>& args, Read read,
                      std::vector<std::string>& errors) {
  if (!record.Ok()) {
    errors.push_back(record.Err().Message());
    return std::nullopt;
  }
  if (record->error_code != 0) {
    errors.push_back(Command(args) + ": " + record->error_message + " (code " +
                     std::to_string(record->error_code) + ")");
    return std::nullopt;
  }
  auto value = read(record->result);
  if (!value.Ok()) {
    errors.push_back(Command(args) + ": " + value.Err().Message());
    return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace

kv::Result<Envelope> RunRecord(const CollectOptions& options,
                               const std::vector<std::string>& args) {
  auto out = RunKavroctl(options, args);
  if (!out.Ok()) return kv::Error::Plain(Command(args) + ": " + out.Err().Message());
  auto envelope = ReadEnvelope(out->output);
  if (!envelope.Ok()) {
    return kv::Error::Plain(Command(args) + ": " + envelope.Err().Message() + " (exit status " +
                            std::to_string(out->exit_status) + ")");
  }
  return envelope;
}

kv::Result<std::string> FindKavroctl() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + "kavroctl";
    if (IsExecutableFile(path)) return path;
  }
  std::string found = host::LookPath("kavroctl");
  if (found.empty()) return kv::Error::Plain("kavroctl not found next to this program or on PATH");
  return found;
}

kv::Error CheckPort(const std::string& text) {
  auto port = kv::ParseUint(text, 16);
  if (!port.Ok() || *port == 0) {
    return kv::Error::Plain("invalid --daemon-port \"" + text + "\": a port from 1 to 65535");
  }
  return {};
}

kv::Result<Snapshot> Collect(const CollectOptions& options) {
  Snapshot snap;
  const std::vector<std::string> pd_args = {"list", "physical_drive"};
  auto first = RunRecord(options, pd_args);
  if (!first.Ok()) return first.Err();
  if (DaemonNotAnswering(*first)) {
    snap.errors.push_back(first->error_message);
    return snap;
  }
  snap.up = true;
  snap.physical_drives =
      Part<std::vector<PhysicalDrive>>(std::move(first), pd_args, ReadPhysicalDrives, snap.errors);

  const std::vector<std::string> dg_args = {"list", "drive_group"};
  snap.drive_groups = Part<std::vector<DriveGroup>>(RunRecord(options, dg_args), dg_args,
                                                    ReadDriveGroups, snap.errors);
  if (!options.details) return snap;

  const std::vector<std::string> vd_args = {"list", "virtual_drive"};
  snap.virtual_drives = Part<std::vector<VirtualDrive>>(RunRecord(options, vd_args), vd_args,
                                                        ReadVirtualDrives, snap.errors);
  const std::vector<std::string> cc_args = {"describe", "consistency_check"};
  snap.consistency_check = Part<ConsistencyCheck>(RunRecord(options, cc_args), cc_args,
                                                  ReadConsistencyCheck, snap.errors);

  // The event log is counted while it is parsed: it may hold many thousands
  // of events, and only their severities matter here.
  auto events = RunKavroctl(options, kAllEvents);
  if (!events.Ok()) {
    snap.errors.push_back(Command(kAllEvents) + ": " + events.Err().Message());
    return snap;
  }
  auto tally = CountEvents(events->output);
  if (!tally.Ok()) {
    snap.errors.push_back(Command(kAllEvents) + ": " + tally.Err().Message());
  } else if (tally->envelope.error_code != 0) {
    snap.errors.push_back(Command(kAllEvents) + ": " + tally->envelope.error_message + " (code " +
                          std::to_string(tally->envelope.error_code) + ")");
  } else {
    snap.events = std::move(tally->counts);
  }
  return snap;
}

}  // namespace monitor
