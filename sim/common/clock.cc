/*
 * Converts the system clock's ticks to seconds as a double, without truncating them.
 */
#include "sim/common/clock.h"

#include <chrono>

namespace sim {

double SystemClock::Now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace sim
