// The two sinks of the diagnostic log: a coloured console sink and a
// size-rotating file sink. Both filter on an atomic level switch that the
// caller owns, so levels can change while loggers use the sinks.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "kvlog/level.h"

namespace kvlog {

// Level tags as both sinks print them.
std::string_view Tag(Level level);
// The terminal colour code of a level's tag on the console.
int Color(Level level);

// "<coloured tag> <message>\n" to a stdio stream (standard error in the tool).
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `threshold` must outlive the sink.
  ConsoleSink(std::FILE* out, const std::atomic<Level>* threshold);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::FILE* out_;
  const std::atomic<Level>* threshold_;
};

// "[local time] <tag> <logger name> <message>\n" appended to a file that is
// rotated by size. Nothing touches the file system before the first entry is
// written. Failures are reported as one line on `err` and never thrown.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::uint64_t kDefaultMaxBytes = 100ull * 1048576;
  static constexpr int kDefaultMaxBackups = 7;

  RotatingFileSink(std::string path, const std::atomic<Level>* threshold,
                   std::uint64_t max_bytes = kDefaultMaxBytes, int max_backups = kDefaultMaxBackups,
                   std::FILE* err = stderr);
  ~RotatingFileSink() override;

  // Closes the descriptor; the next entry opens the file again.
  void Close();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  // Each returns an error text, empty on success.
  std::string OpenFile();
  std::string Rotate();
  void RemoveSurplusBackups();
  void CloseLocked();

  std::string path_;
  const std::atomic<Level>* threshold_;
  std::uint64_t max_bytes_;
  int max_backups_;
  std::FILE* err_;
  int fd_ = -1;
};

// Line layouts, exposed for tests.
std::string FormatFileLine(const spdlog::details::log_msg& msg);
// The backup name for `path` at `utc_time`: "-<UTC time>" inserted before the
// extension; a non-zero `serial` makes it unique ("...345-2.log").
std::string BackupName(std::string_view path, std::chrono::system_clock::time_point utc_time,
                       int serial = 0);

}  // namespace kvlog
