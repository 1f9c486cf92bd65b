// Drives the terminal prompts the way the interactive commands do, for the
// pseudo-terminal tests: pick from five options (three per page), confirm,
// print the outcome. Exit status: 0 done, 1 nothing picked or not confirmed,
// 2 a prompt failed (its error on standard error).
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/terminal/prompt.h"

namespace {

// Lets the tests see that the terminal mode came back after the prompts.
void ReportMode() {
  termios mode{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
  bool cooked = (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG);
  std::printf("terminal mode: %s\n", cooked ? "restored" : "raw");
}

int Fail(const base::Error& err) {
  std::fprintf(stderr, "prompt_demo: %s%s\n", err.Message().c_str(),
               host::terminal::IsInterrupt(err) ? " (interrupted)" : "");
  ReportMode();
  return 2;
}

}  // namespace

int main() {
  const std::vector<std::string> options = {"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
  auto chosen = host::terminal::MultiSelect("Choose one or more items:", options, 3);
  if (!chosen.Ok()) return Fail(chosen.Err());
  if (chosen->empty()) {
    std::printf("selected: none\n");
    ReportMode();
    return 1;
  }
  std::string names;
  for (size_t index : *chosen) names += (names.empty() ? "" : ",") + options[index];
  std::printf("selected: %s\n", names.c_str());
  std::fflush(stdout);

  auto confirmed = host::terminal::Confirm("Go ahead now?", false);
  if (!confirmed.Ok()) return Fail(confirmed.Err());
  std::printf("confirmed: %s\n", *confirmed ? "yes" : "no");
  ReportMode();
  return *confirmed ? 0 : 1;
}
