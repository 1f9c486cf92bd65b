// Running a hook or the mail command: without a shell, in a session of its
// own, with the environment given, input on standard input, its output
// captured, and a time limit after which its whole process group is killed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eventd {

struct RunOutcome {
  std::string start_error;  // not empty: it could not be started
  bool timed_out = false;
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  std::string output;    // standard output and error, at most kMaxOutput bytes
  bool Succeeded() const { return start_error.empty() && !timed_out && exit_status == 0; }
  // "exit status 3", "killed by signal 9", "timed out after 30 s", ...
  std::string Describe(int timeout_seconds) const;
};

inline constexpr size_t kMaxOutput = 16 * 1024;

// argv[0] is the program's path. Runs in "/" with signals at their defaults.
RunOutcome RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::string_view input, int timeout_seconds);

}  // namespace eventd
