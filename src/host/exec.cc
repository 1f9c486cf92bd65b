/*
 * Starts a program with posix_spawn, collects its output through pipes and reaps it, and searches
 * PATH for executables. RunProgramAnyStatus hands the read ends of the pipes to Drain and waits
 * for the child only afterwards, because a child blocked on a full pipe would never exit. A false
 * result from Drain leads to the kill, and the exit status is judged only when the program did not
 * time out.
 */
#include "host/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/io.h"
#include "base/sys_error.h"
#include "host/paths.h"

extern char** environ;

namespace host {
namespace {

// Milliseconds from now until deadline for poll: -1 without one, 0 once it
// has passed.
int PollTimeout(const std::optional<Deadline>& deadline) {
  if (!deadline) return -1;
  // Rounded up, so that 0.4 ms left waits 1 ms instead of polling in a busy loop with 0.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  // The cap keeps the cast within int. A deadline 90 s away just takes more than one poll, as
  // Drain loops and asks again.
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60'000));
}

// Reads both pipes to their ends without letting either fill up; false when
// the deadline came first (the pipes still open are closed).
bool Drain(int out_fd, int err_fd, std::string& out, std::string& err,
           const std::optional<Deadline>& deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = err_fd >= 0 ? 2 : 1;
  char buf[65536];
  while (open_count > 0) {
    // Checked before each poll, so a child that prints without pause is stopped too.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      for (pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
      }
      return false;
    }
    // The time left is asked again after a signal cut the wait short.
    if (base::RetryOnInterrupt(
            [&] { return poll(fds, err_fd >= 0 ? 2 : 1, PollTimeout(deadline)); }) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed write end may raise POLLHUP without POLLIN; the read then returns 0 and ends that
      // pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = base::RetryOnInterrupt([&] { return read(fds[i].fd, buf, sizeof buf); });
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor, and the deadline branch above will not close it a
        // second time.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

}  // namespace

base::Result<ProgramOutput> RunProgramAnyStatus(const std::string& path,
                                                const std::vector<std::string>& args,
                                                bool separate_stderr,
                                                std::optional<Deadline> deadline) {
  // Root runs nothing from a host tree that another user could have filled.
  if (base::Error err = CheckHostRoot();
      err && !HostRoot().empty() && path.starts_with(HostRoot() + "/")) {
    return err;
  }
  // Both ends are close-on-exec, so the child keeps only the copies that dup2 makes at 1 and 2,
  // which lose that flag.
  int out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return base::Error::Plain(std::strerror(errno));
  if (separate_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return base::Error::Plain(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input sees an immediate end instead of taking the caller's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, separate_stderr ? err_pipe[1] : out_pipe[1], 2);

  std::vector<char*> argv;
  // The pointers refer to the strings of path and args, which outlive the spawn; nothing is
  // copied.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Its own process group, so that a deadline ends whatever it started too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (deadline) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which the kill below relies on.
    posix_spawnattr_setpgroup(&attr, 0);
  }

  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While this process held a write end, Drain would never see the end of the pipe.
  close(out_pipe[1]);
  if (separate_stderr) close(err_pipe[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    close(out_pipe[0]);
    if (separate_stderr) close(err_pipe[0]);
    return base::Error::Plain("exec " + path + ": " + base::ErrnoText(rc));
  }
  ProgramOutput result;
  if (!Drain(out_pipe[0], separate_stderr ? err_pipe[0] : -1, result.output, result.err_text,
             deadline)) {
    // The negative pid addresses the whole group. Drain returns false only with a deadline, so the
    // group was set up.
    kill(-pid, SIGKILL);
    result.timed_out = true;
  }
  int status = 0;
  (void)base::RetryOnInterrupt([&] { return waitpid(pid, &status, 0); });
  // Returned before the status is looked at, or the SIGKILL sent above would be reported as an
  // error and the partial output lost.
  if (result.timed_out) return result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    return base::Error::Plain(std::string("signal: ") + strsignal(WTERMSIG(status)));
  }
  return result;
}

std::string LookPath(const std::string& name) {
  // A name with a slash is taken as a path and returned unchecked, as a shell would not search
  // PATH for it either.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  size_t start = 0;
  // The bound includes the size so that an empty last entry counts: in "/bin:" the second start is
  // 5, the size, and the entry stands for the current directory.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    // Directories usually pass the X_OK test as well, hence the check for a regular file; stat
    // follows links, so a link to a program is accepted.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

}  // namespace host
