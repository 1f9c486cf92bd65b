// kavro-eventd: tells root when the RAID changes (see watcher.h).
#include <cstdio>
#include <string>
#include <vector>

#include "eventd/args.h"
#include "eventd/watcher.h"

int main(int argc, char** argv) {
  auto args = eventd::ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
  // Bad arguments end with status 2 and the usage on standard error; help that was asked for goes
  // to standard output with status 0.
  if (!args.Ok()) {
    std::fprintf(stderr, "kavro-eventd: %s\n%s", args.Err().Message().c_str(), eventd::kUsage);
    return 2;
  }
  if (args->help) {
    std::fputs(eventd::kUsage, stdout);
    return 0;
  }
  return eventd::RunEventd(*args);
}
