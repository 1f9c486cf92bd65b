/*
 * Runs the watch loop. RunEventd loads the configuration and hands it to Eventd, whose Run
 * installs the signal handlers, finds kavroctl, loads the saved state and then polls until told to
 * stop. A poll reads the daemon, compares, delivers each notification to the journal and the
 * hooks, sends the mail that is due and saves the state last. The handlers only set flags and
 * write a byte to a pipe, so reloading and stopping happen in the loop itself. Those flags and the
 * pipe are global to the process, while everything else lives in Eventd.
 */
#include "eventd/watcher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <set>

#include "base/fd.h"
#include "base/io.h"
#include "eventd/config.h"
#include "eventd/hooks.h"
#include "eventd/journal.h"
#include "eventd/mail.h"
#include "eventd/reading.h"
#include "eventd/run_bounded.h"
#include "eventd/state_file.h"
#include "monitor/collect.h"

namespace eventd {
namespace {

// Signals reach the poll loop through a pipe; the handlers are reset at
// every exec, so hooks and kavroctl start with the default ones.
int g_signal_pipe = -1;
// A handler may write only a narrow set of types to a plain global, and volatile sig_atomic_t is
// one of them.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;

// Limited to what a handler may do: set flags and call write. errno is put back because the signal
// can land between a failed call and the code that reads its errno. The result of write is
// ignored, since a full pipe already wakes the loop.
void OnSignal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) {
    g_reload = 1;
  } else if (sig != SIGPIPE) {
    g_stop = 1;
  }
  if (g_signal_pipe >= 0) {
    const char byte = 0;
    (void)!write(g_signal_pipe, &byte, 1);
  }
  errno = saved;
}

// Non-blocking at both ends: a full pipe must not stall the handler, and the loop that drains the
// pipe ends when read finds nothing left. The write end is stored before any handler is installed.
base::UniqueFd InstallSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  g_signal_pipe = fds[1];
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // SIGPIPE handled rather than ignored: a mail command that stops reading
  // makes the write fail, and an ignored signal would stay ignored in hooks.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
  return base::UniqueFd(fds[0]);
}

int64_t Now() { return static_cast<int64_t>(time(nullptr)); }

std::string HostName() {
  // Zeroed and passed one byte short, so the name is terminated even when it was cut off.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

std::string Describe(const Notification& n) {
  std::string head(ClassName(n.cls));
  if (n.event_id) head += fmt::format(" {}", *n.event_id);
  if (n.component != "daemon" && n.component != "test") head += fmt::format(" {}", n.component);
  return fmt::format("{}: {}: {}", head, SeverityName(n.severity), n.message);
}

// Does everything in sequence on one thread, so a slow hook or mail command holds up the next
// poll. args_ is a reference, so the Args must outlive the object.
class Eventd {
 public:
  Eventd(const Args& args, Config config)
      : args_(args), config_(std::move(config)), host_(HostName()) {}

  int Run() {
    base::UniqueFd signals = InstallSignals();
    auto kavroctl = monitor::FindKavroctl();
    // A test with oneshot needs neither kavroctl nor the state directory, so it works where those
    // are not usable.
    if (!args_.test || !args_.oneshot) {
      if (!kavroctl.Ok()) return Fail(kavroctl.Err().Message());
      if (base::Error err = PrepareStateDir(config_.state_dir)) return Fail(err.Message());
      LoadSaved();
    }
    int status = 0;
    if (args_.test) status = SendTest();
    // Past this return kavroctl is known to be found, which the dereference below relies on. A
    // test without oneshot goes on to poll and returns the test's status at the end.
    if (args_.test && args_.oneshot) return status;
    // What is read, and the deadline of each poll: ReadDaemon.
    collect_.kavroctl = *kavroctl;
    collect_.daemon_port = args_.daemon_port;

    using Clock = std::chrono::steady_clock;
    while (!g_stop) {
      const auto started = Clock::now();
      PollOnce();
      if (args_.oneshot) break;
      // Counted from the start of the poll: with an interval of 30 s, a poll of 4 s is followed by
      // a wait of 26 s, and one of 35 s by the next poll at once.
      const auto next = started + std::chrono::seconds(config_.interval);
      while (!g_stop) {
        // Looked at before the time left, so a reload is not skipped when the poll overran its
        // interval. A new interval applies from the next round.
        if (g_reload) Reload();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (left <= 0) break;
        pollfd fd = {signals.Get(), POLLIN, 0};
        // poll takes an int of milliseconds, so a longer wait is cut and the loop goes round
        // again. An interrupted poll returns -1 and does the same, with the time left worked out
        // afresh.
        if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) > 0) {
          char drain[64];
          // Emptied completely, or a leftover byte would make the next poll return at once.
          while (read(signals.Get(), drain, sizeof drain) > 0) {
          }
        }
      }
    }
    return status;
  }

 private:
  int Fail(const std::string& message) {
    Journal(Severity::kCritical, message);
    return 1;
  }

  void LoadSaved() {
    auto saved = LoadState(config_.state_dir);
    if (!saved.Ok()) {
      // A damaged file is set aside; the start is then a first start.
      const std::string path = StateFile(config_.state_dir);
      Journal(Severity::kError,
              saved.Err().Message() + "; kept as " + path + ".bad, starting as on the first start");
      (void)rename(path.c_str(), (path + ".bad").c_str());
      return;
    }
    if (*saved) state_ = std::move(**saved);
    // The baseline Save compares with. Without a file it is the text of an empty state, so nothing
    // is written until something changes. The damaged case returns earlier with the text still
    // empty, so the next Save writes a new file.
    saved_text_ = EncodeState(state_);
  }

  void Reload() {
    // Cleared first, so that a SIGHUP arriving during the re-read causes another one.
    g_reload = 0;
    auto config = LoadConfig(ConfigFile(), !args_.config.has_value());
    if (!config.Ok()) {
      Journal(Severity::kError, config.Err().Message() + "; the configuration stays as it was");
      return;
    }
    if (base::Error err = PrepareStateDir(config->state_dir)) {
      Journal(Severity::kError, err.Message() + "; the configuration stays as it was");
      return;
    }
    // Replaced only once the new configuration has loaded and its state directory has passed the
    // checks. The state in memory is kept.
    config_ = std::move(*config);
    host_ = HostName();
    // Hooks that are still refused are told once more after a reload.
    refusals_told_.clear();
    Journal(Severity::kInfo, "configuration re-read from " + ConfigFile());
  }

  std::string ConfigFile() const { return args_.config ? *args_.config : DefaultConfigFile(); }

  void PollOnce() {
    std::vector<std::string> errors;
    const Reading reading = ReadDaemon(collect_, ListFrom(state_.watched.cursor), errors);
    // Stopped while reading (kavroctl may have had the signal too): this
    // reading proves nothing, and the next start reads again.
    if (g_stop) return;
    // A failing read is told when it starts and when it ends, not every poll.
    const std::set<std::string> now_errors(errors.begin(), errors.end());
    // If the last poll had error A and this one has A and B, only B is told. The end is told only
    // when no error is left.
    for (const std::string& e : now_errors) {
      if (!errors_.contains(e)) Journal(Severity::kError, e);
    }
    if (!errors_.empty() && now_errors.empty()) Journal(Severity::kInfo, "reading works again");
    errors_ = now_errors;

    // One time for the whole poll, shared by the comparison and the mail steps.
    const int64_t now = Now();
    for (const Notification& n : Compare(state_.watched, reading, config_.down_after, now)) {
      Deliver(n);
    }
    // Runs after all deliveries, so what this poll added to the book can already go out with it.
    SendDueMail(now);
    Forget(state_.mail, now, config_.notify_interval);
    Save();
  }

  void Save() {
    std::string text = EncodeState(state_);
    // Most polls change nothing worth a write. After a failed save saved_text_ stays as it was, so
    // the next poll tries again even if the state is unchanged.
    if (text == saved_text_) return;
    if (base::Error err = SaveState(config_.state_dir, text)) {
      Journal(Severity::kError, err.Message());
      return;
    }
    saved_text_ = std::move(text);
  }

  // Returns whether every hook ran and succeeded.
  bool Deliver(const Notification& n) {
    // Journalled before the hooks run, so the record does not depend on them. A test notification
    // is kept out of the mail book and so out of the saved state.
    Journal(n.severity, Describe(n));
    bool ok = RunHooks(n);
    if (n.cls != Class::kTest && !config_.mail_to.empty()) {
      Hold(state_.mail, n, config_.mail_min_severity);
    }
    return ok;
  }

  bool RunHooks(const Notification& n) {
    // Scanned for each notification, so a hook that is added or removed counts without a reload.
    const HookScan scan = ScanHooks(config_.hook_dir);
    for (const std::string& why : scan.refused) {
      if (refusals_told_.insert(why).second) Journal(Severity::kError, "hook " + why);
    }
    bool ok = true;
    const std::vector<std::string> env = HookEnvironment(n, host_);
    for (const std::string& hook : scan.hooks) {
      // The hook gets no arguments and no input; the notification reaches it through the
      // environment. A failure is noted and the remaining hooks still run.
      const RunOutcome outcome = RunBounded({hook}, env, {}, config_.hook_timeout);
      const std::string name = hook.substr(hook.rfind('/') + 1);
      if (!outcome.output.empty()) {
        Journal(Severity::kInfo, "hook " + name + ": " + outcome.output);
      }
      if (!outcome.Succeeded()) {
        ok = false;
        Journal(Severity::kError, fmt::format("hook {} failed for {}: {}", hook, Describe(n),
                                              outcome.Describe(config_.hook_timeout)));
      }
    }
    return ok;
  }

  bool SendMail(const MailKey& key, const MailSlot& slot, int64_t now) {
    const std::string text = ComposeMail(key, slot, host_, config_.mail_to, now);
    // The mail command is held to the same time limit as a hook.
    const RunOutcome outcome = RunBounded(
        config_.mail_command, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, text, config_.hook_timeout);
    std::string to;
    for (const std::string& a : config_.mail_to) to += (to.empty() ? "" : ", ") + a;
    if (!outcome.Succeeded()) {
      std::string why = outcome.Describe(config_.hook_timeout);
      if (!outcome.output.empty()) why += ": " + outcome.output;
      Journal(Severity::kError,
              fmt::format("mail of {} {} to {} failed: {}", key.first, key.second, to, why));
      return false;
    }
    Journal(Severity::kInfo, fmt::format("mail of {} {} sent to {}", key.first, key.second, to));
    return true;
  }

  void SendDueMail(int64_t now) {
    for (const MailKey& key : DueMails(state_.mail, now, config_.notify_interval)) {
      // A mail that failed stays held and is tried again at the next poll.
      if (SendMail(key, state_.mail[key], now)) MarkSent(state_.mail, key, now);
    }
  }

  int SendTest() {
    Notification n;
    n.cls = Class::kTest;
    n.severity = Severity::kInfo;
    n.time = Now();
    n.component = "test";
    n.message = "test notification from kavro-eventd on " + host_;
    bool ok = Deliver(n);
    if (config_.mail_to.empty()) {
      Journal(Severity::kWarning, "no mail_to in the configuration: no test mail");
    } else {
      MailSlot slot;
      slot.held.push_back({n.severity, n.time, n.message});
      // SendMail stands first in the expression, so the mail is tried even when a hook has failed.
      ok = SendMail({"test", "test"}, slot, n.time) && ok;
    }
    return ok ? 0 : 1;
  }

  const Args& args_;
  Config config_;
  std::string host_;
  monitor::CollectOptions collect_;
  SavedState state_;
  std::string saved_text_;
  std::set<std::string> errors_;
  std::set<std::string> refusals_told_;
};

}  // namespace

int RunEventd(const Args& args) {
  // The default file may be missing, but one named in the arguments must exist.
  auto config = LoadConfig(args.config ? *args.config : DefaultConfigFile(),
                           /*missing_ok=*/!args.config.has_value());
  if (!config.Ok()) {
    Journal(Severity::kCritical, config.Err().Message());
    return 1;
  }
  return Eventd(args, std::move(*config)).Run();
}

}  // namespace eventd
