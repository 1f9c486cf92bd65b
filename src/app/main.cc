/*
 * Starts logging before anything else, then runs the command line; Execute and Exit never return.
 */
#include "app/root.h"
#include "kvlog/kvlog.h"

int main(int argc, char** argv) {
  kvlog::New();
  app::SetCommandLine(argc, argv);
  cli::Args args(argv + 1, argv + argc);
  auto root = app::NewRootCmd();
  if (!app::CheckFirstArg(*root, args)) {
    kvlog::Free();
    app::Exit(0);
  }
  app::Execute(*root, args);
}
