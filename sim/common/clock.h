// The simulator's time source. Everything that depends on time (event epochs,
// progress of initialisation, rebuild and consistency checks, the check
// schedule) reads it through this interface, so tests drive a fake clock
// instead of sleeping.
#pragma once

#include <atomic>

namespace sim {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in Unix seconds, with fractions.
  virtual double Now() const = 0;
};

// The real wall clock.
class SystemClock final : public Clock {
 public:
  double Now() const override;
};

// A clock that moves only when told to; safe to move from another thread.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double start = 1700000000.0) : now_(start) {}
  double Now() const override { return now_.load(); }
  void Set(double t) { now_.store(t); }
  void Advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_;
};

}  // namespace sim
