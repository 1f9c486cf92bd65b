// Progress dots beside a blocking daemon call: one "." on standard output per
// second, no line break. Stop() is a rendezvous: when it returns the writer
// has taken the signal, so no dot follows the call's return.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace subcmd {

class ProgressDots {
 public:
  // Starts writing dots unless quiet.
  explicit ProgressDots(bool quiet);
  ~ProgressDots();  // stops if still running
  ProgressDots(const ProgressDots&) = delete;
  ProgressDots& operator=(const ProgressDots&) = delete;

  void Stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace subcmd
