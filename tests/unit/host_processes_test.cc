// Finding a daemon's process by its executable's name, and its owner.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "host/processes.h"
#include "testing.h"

namespace {

// A copy of sleep under a name of its own, running until the test ends.
class NamedSleeper {
 public:
  NamedSleeper(const std::string& dir, const std::string& name) {
    const std::string exe = dir + "/" + name;
    std::filesystem::copy_file("/bin/sleep", exe);
    pid_ = fork();
    if (pid_ == 0) {
      execl(exe.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the child has replaced itself, it runs the test's executable.
    for (int i = 0; i < 500 && !host::FindProcesses(name).Any(); ++i) usleep(10000);
  }
  ~NamedSleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST(FindProcesses, FindsTheProcessByExecutableAndItsOwner) {
  testing_util::TempDir dir;
  const std::string name = "kavro-test-" + std::to_string(getpid());
  EXPECT_FALSE(host::FindProcesses(name).Any());
  NamedSleeper sleeper(dir.Path(), name);
  const host::NamedProcesses found = host::FindProcesses(name);
  EXPECT_TRUE(found.listed);
  const std::optional<host::ProcessOwner>& owner = geteuid() == 0 ? found.root : found.other;
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->pid, sleeper.Pid());
  EXPECT_EQ(owner->uid, geteuid());
  EXPECT_FALSE(host::FindProcesses(name + "x").Any());  // the whole name, not a prefix
}

}  // namespace
