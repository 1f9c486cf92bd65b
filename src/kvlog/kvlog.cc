/*
 * Keeps the process-wide log state: two level switches and one set of loggers over two shared
 * sinks. Console(), File() and Combo() build the set on first use if New() has not run. The sinks
 * hold pointers to the switches, so a new level applies from the next entry without a rebuild.
 */
#include "kvlog/kvlog.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "host/paths.h"
#include "kvlog/sinks.h"

namespace kvlog {
namespace {

// Both switches are constant-initialised, so they already read info when a static initialiser
// elsewhere logs first.
std::atomic<Level> console_level{Level::kInfo};
std::atomic<Level> file_level{Level::kInfo};

struct Loggers {
  // Kept beside the loggers because Free() needs Close(), which a spdlog logger does not offer.
  std::shared_ptr<RotatingFileSink> file_sink;
  std::shared_ptr<spdlog::logger> console;
  std::shared_ptr<spdlog::logger> file;
  std::shared_ptr<spdlog::logger> combo;
};

Loggers& State() {
  static Loggers state;
  return state;
}

std::shared_ptr<spdlog::logger> MakeLogger(std::string name, spdlog::sinks_init_list sinks) {
  // Loggers are never registered with spdlog's global registry, which would
  // cost start-up time. The sinks filter by level, so the logger passes all.
  auto logger = std::make_shared<spdlog::logger>(std::move(name), sinks);
  // A new spdlog logger starts at info and would drop debug entries before a sink could compare
  // them with its switch.
  logger->set_level(spdlog::level::trace);
  return logger;
}

// Entries logged before New() (a static initialiser, a test) still work.
Loggers& Built() {
  if (!State().console) New();
  return State();
}

}  // namespace

std::string LogFilePath() { return host::Resolve(host::fixed::kLogFile); }

void New() {
  auto console_sink = std::make_shared<ConsoleSink>(stderr, &console_level);
  auto file_sink = std::make_shared<RotatingFileSink>(LogFilePath(), &file_level);
  std::string name = "kavroctl[" + std::to_string(::getpid()) + "]";
  Loggers& s = State();
  s.file_sink = file_sink;
  s.console = MakeLogger("", {console_sink});
  s.file = MakeLogger(name, {file_sink});
  // Combo reuses the same two sink objects, so its file entries share one descriptor and one mutex
  // with those of File().
  s.combo = MakeLogger(name, {console_sink, file_sink});
}

void Free() {
  // State() rather than Built(): freeing a log that was never used must not build it, which is why
  // the pointers are tested below.
  Loggers& s = State();
  for (auto* logger : {&s.console, &s.file, &s.combo}) {
    if (*logger) (*logger)->flush();
  }
  if (s.file_sink) s.file_sink->Close();
}

void SetConsoleLevel(Level level) { console_level.store(level, std::memory_order_relaxed); }
void SetFileLevel(Level level) { file_level.store(level, std::memory_order_relaxed); }
Level ConsoleLevel() { return console_level.load(std::memory_order_relaxed); }
Level FileLevel() { return file_level.load(std::memory_order_relaxed); }

spdlog::logger& Console() { return *Built().console; }
spdlog::logger& File() { return *Built().file; }
spdlog::logger& Combo() { return *Built().combo; }

}  // namespace kvlog
