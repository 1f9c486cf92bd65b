/*
 * Runs one program with given arguments, environment and input, collects its output and ends it at
 * a time limit. RunBounded sets up two pipes, spawns the program, then loops: it reads output,
 * feeds input and asks whether the program has ended, so neither side waits forever on a full
 * pipe. After a normal end it drains what is left in the output pipe and decodes the exit status.
 * Describe puts the outcome into words.
 */
#include "eventd/run_bounded.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "base/fd.h"
#include "base/io.h"
#include "base/sys_error.h"

namespace eventd {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers refer to the strings' own storage, so the vector passed in must outlive the result
// and stay unchanged. The null pointer marks the end, as posix_spawn requires.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Output beyond kMaxOutput is dropped, but the caller goes on reading, so a talkative program does
// not block on a full pipe.
void Keep(std::string& output, const char* data, size_t n) {
  if (output.size() < kMaxOutput) output.append(data, std::min(n, kMaxOutput - output.size()));
}

}  // namespace

std::string RunOutcome::Describe(int timeout_seconds) const {
  // The order matters: a timed-out run returns before its status is decoded, so its signal and
  // exit status say nothing.
  if (!start_error.empty()) return start_error;
  if (timed_out) return "timed out after " + std::to_string(timeout_seconds) + " s, killed";
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exit_status);
}

RunOutcome RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::string_view input, int timeout_seconds) {
  RunOutcome outcome;
  int out_pipe[2], in_pipe[2];
  // Close-on-exec keeps the pipe ends out of the program; the copies made by dup2 below do not
  // inherit the flag and stay open as its standard streams.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    outcome.start_error = "pipe: " + base::ErrnoText(errno);
    return outcome;
  }
  base::UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    outcome.start_error = "pipe: " + base::ErrnoText(errno);
    return outcome;
  }
  base::UniqueFd in_read(in_pipe[0]), in_write(in_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in_read.Get(), 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_write.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, out_write.Get(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise be inherited across the spawn.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: the time limit kills what it started too.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args = Pointers(argv), envp = Pointers(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its copies of the child's ends: holding the write end would keep the
  // output from ever reaching end of file, and holding the read end would hide that the program
  // stopped reading.
  in_read.Reset();
  out_write.Reset();
  if (rc != 0) {
    // posix_spawn returns the error number, so the text comes from rc and not from errno.
    outcome.start_error = "cannot run " + argv[0] + ": " + base::ErrnoText(rc);
    return outcome;
  }
  if (input.empty()) in_write.Reset();
  // A blocking write of a large input could stall here past the deadline while the program waits
  // for its output to be read.
  if (in_write.Valid()) fcntl(in_write.Get(), F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  size_t written = 0;
  int status = 0;
  bool exited = false;
  char buf[4096];
  while (!exited) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      // The negative number addresses the process group, which has the child's pid because the
      // child leads its own session. The wait then reaps it, so no zombie remains.
      kill(-pid, SIGKILL);
      base::RetryOnInterrupt([&] { return waitpid(pid, &status, 0); });
      outcome.timed_out = true;
      return outcome;
    }
    pollfd fds[2] = {{out_read.Get(), POLLIN, 0}, {in_write.Get(), POLLOUT, 0}};
    // A short slice: the output pipe may stay open after the program ended
    // (a process it left behind), so its end is looked for by waitpid too.
    const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got =
          base::RetryOnInterrupt([&] { return read(out_read.Get(), buf, sizeof buf); });
      if (got > 0) {
        Keep(outcome.output, buf, static_cast<size_t>(got));
      } else {
        out_read.Reset();  // every writer closed it
      }
    }
    if (n > 0 && in_write.Valid() && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = base::RetryOnInterrupt(
          [&] { return write(in_write.Get(), input.data() + written, input.size() - written); });
      // A write may take only part of the input; written marks where the next one continues.
      if (put > 0) written += static_cast<size_t>(put);
      // Done, or it stopped reading (EPIPE: SIGPIPE is handled, not fatal).
      if (put < 0 || written == input.size()) in_write.Reset();
    }
    // WNOHANG yields 0 while the program still runs and its pid once it has ended, which also
    // reaps it.
    exited = base::RetryOnInterrupt([&] { return waitpid(pid, &status, WNOHANG); }) == pid;
  }
  // What it wrote just before it ended.
  if (out_read.Valid()) {
    // A process left behind may still hold the pipe open. Without O_NONBLOCK the last read would
    // wait for it, with no deadline; now it fails and ends the loop.
    fcntl(out_read.Get(), F_SETFL, O_NONBLOCK);
    ssize_t got;
    while ((got = base::RetryOnInterrupt([&] { return read(out_read.Get(), buf, sizeof buf); })) >
           0) {
      Keep(outcome.output, buf, static_cast<size_t>(got));
    }
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace eventd
