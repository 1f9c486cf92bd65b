// SMART / health values of the simulated drives.
#include "sim/store/inventory.h"

namespace sim {
namespace {

// Xors in one byte at a time and multiplies modulo 2^64. The salt alters the starting value, so
// one serial gives a different but repeatable number for each salt.
uint64_t Mix(const std::string& text, uint64_t salt) {
  uint64_t h = 1469598103934665603ULL ^ salt;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

kvapi::NVMeSMARTLog SmartLog(const Drive& d, size_t index, bool failed) {
  kvapi::NVMeSMARTLog s;
  uint64_t h = Mix(d.serial, 0);
  // Answers a value from lo to lo + span - 1 that depends only on the serial and the salt: pick(1,
  // 31, 12) lies between 31 and 42. The span must not be 0, and a new field needs an unused salt
  // or it will move in step with another.
  auto pick = [&](uint64_t salt, uint64_t lo, uint64_t span) {
    return lo + Mix(d.serial, salt) % span;
  };
  s.set_critical_warning(failed ? 0x04 : 0);
  s.set_temperature(static_cast<uint32_t>(pick(1, 31, 12)));
  s.set_available_spare(failed ? 42 : 100);
  s.set_spare_thresh(10);
  s.set_percent_used(static_cast<uint32_t>(pick(2, 0, 9)));
  s.set_endurance_group_critical_warning_summary(0);
  s.set_data_units_read_low(pick(3, 120000000ULL, 900000000ULL));
  s.set_data_units_written_low(pick(4, 80000000ULL, 700000000ULL));
  s.set_host_reads_low(pick(5, 4000000000ULL, 90000000000ULL));
  s.set_host_writes_low(pick(6, 3000000000ULL, 70000000000ULL));
  if (index == 0) {
    // A long-lived drive: counters beyond 64 bits, as the 128-bit fields allow.
    s.set_data_units_read_high(1);
    // Replaces the low half picked above; with the high half at 1 the total is 2^64 plus this
    // value.
    s.set_data_units_read_low(0x2a5f3c1d00000007ULL);
    s.set_host_reads_high(3);
  }
  s.set_controller_busy_time_low(pick(7, 900, 40000));
  s.set_power_cycles_low(pick(8, 12, 90));
  s.set_power_on_hours_low(pick(9, 2000, 30000));
  // Uses the hash with salt 0, giving 0 to 4.
  s.set_unsafe_shutdown_low(h % 5);
  s.set_media_errors_low(failed ? 113 : 0);
  s.set_number_of_error_log_entries_low(failed ? 2048 : pick(10, 0, 20));
  s.set_warning_composite_temperature_time(0);
  s.set_critical_composite_temperature_time(0);
  s.set_thermal_temperature_1_transition_count(static_cast<uint32_t>(pick(11, 0, 4)));
  s.set_thermal_temperature_2_transition_count(0);
  s.set_thermal_temperature_1_total_time(static_cast<uint32_t>(pick(12, 0, 600)));
  s.set_thermal_temperature_2_total_time(0);
  return s;
}

}  // namespace sim
