/*
 * Runs a thread that prints a dot each second until told to stop.
 */
#include "subcmd/progress_dots.h"

#include <chrono>
#include <cstdio>

namespace subcmd {

ProgressDots::ProgressDots(bool quiet) {
  if (quiet) return;
  writer_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mu_);
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!cv_.wait_until(lock, next, [this] { return stop_; })) {
      std::fputc('.', stdout);
      std::fflush(stdout);
      // Stepping from the previous deadline keeps slow writes from adding drift.
      next += std::chrono::seconds(1);
    }
  });
}

void ProgressDots::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Not joinable when quiet or already stopped, so repeated calls are harmless.
  if (writer_.joinable()) writer_.join();  // the rendezvous
}

ProgressDots::~ProgressDots() { Stop(); }

}  // namespace subcmd
