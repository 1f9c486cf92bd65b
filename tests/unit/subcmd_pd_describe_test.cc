/*
 * Covers three parts of the physical drive description: parsing the ID argument, turning a SMART
 * log message into labelled rows, and writing the result as JSON. The rows from ParseSMARTLog also
 * feed the JSON test, so row order and count matter in both. The inputs sit mostly at numeric
 * limits, where narrowing or wrapping would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvoutput/json.h"
#include "subcmd/describe/describe_physical_drive.h"

namespace subcmd::describe {
namespace {

// Accepted values run from -4294967296 to 4294967295, and the low 32 bits are then read as a
// signed number. So 4294967295 (all 32 bits set) becomes -1, 2147483648 becomes INT32_MIN, and
// -4294967295 becomes 1.
TEST(ParsePdIdArgTest, ThirtyThreeBitRangeNarrowedToLow32Bits) {
  struct Case {
    const char* text;
    int32_t id;
  };
  const Case ok[] = {
      {"0", 0},
      {"31", 31},
      {"+32", 32},
      {"007", 7},
      {"-1", -1},
      {"4294967295", -1},
      {"4294967294", -2},
      {"2147483648", INT32_MIN},
      {"-4294967296", 0},
      {"-4294967295", 1},
      {"2147483647", INT32_MAX},
  };
  for (const Case& c : ok) {
    auto id = ParsePdIdArg(c.text);
    ASSERT_TRUE(id.Ok()) << c.text << ": " << id.Err().Message();
    EXPECT_EQ(*id, c.id) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  // Signs, digits and nothing else are accepted: no blanks, no hexadecimal prefix, no second sign.
  // The message quotes the argument unchanged.
  const Bad bad[] = {
      {"4294967296", "parsing \"4294967296\": value out of range"},
      {"-4294967297", "parsing \"-4294967297\": value out of range"},
      {"99999999999999999999999", "parsing \"99999999999999999999999\": value out of range"},
      {"abc", "parsing \"abc\": invalid syntax"},
      {"", "parsing \"\": invalid syntax"},
      {"-", "parsing \"-\": invalid syntax"},
      {"1 ", "parsing \"1 \": invalid syntax"},
      {"0x1", "parsing \"0x1\": invalid syntax"},
      {"+-1", "parsing \"+-1\": invalid syntax"},
      // The first fault from the left decides.
      {"99999999999x", "parsing \"99999999999x\": value out of range"},
      {"4x99999999999", "parsing \"4x99999999999\": invalid syntax"},
  };
  // Reading goes from left to right: 99999999999x is already too large when x is reached, while
  // 4x99999999999 fails at x before its size counts.
  for (const Bad& c : bad) {
    auto id = ParsePdIdArg(c.text);
    ASSERT_FALSE(id.Ok()) << c.text;
    // The error carries text but no code of its own.
    EXPECT_FALSE(id.Err().HasCode());
    EXPECT_EQ(id.Err().Message(), c.message);
  }
}

TEST(ParseSMARTLogTest, RowsInOrderWith128BitCounters) {
  kvapi::NVMeSMARTLog log;
  log.set_critical_warning(4);
  log.set_temperature(35);
  log.set_available_spare(100);
  log.set_spare_thresh(10);
  log.set_percent_used(3);
  log.set_endurance_group_critical_warning_summary(1);
  // The two halves form high * 2^64 + low, here 2^64 + 5 = 18446744073709551621.
  log.set_data_units_read_low(5);
  log.set_data_units_read_high(1);
  // The high half stays unset and counts as zero, so the largest 64-bit value is printed without a
  // carry.
  log.set_data_units_written_low(UINT64_MAX);
  // Both halves full give 2^128 - 1, the largest counter that can be shown.
  log.set_host_reads_high(UINT64_MAX);
  log.set_host_reads_low(UINT64_MAX);
  log.set_host_writes_low(12);
  log.set_controller_busy_time_low(13);
  log.set_power_cycles_low(14);
  // With the low half unset, a high half of 2 gives 2^65 = 36893488147419103232.
  log.set_power_on_hours_high(2);
  log.set_unsafe_shutdown_low(16);
  log.set_media_errors_low(17);
  log.set_number_of_error_log_entries_high(1);
  log.set_warning_composite_temperature_time(UINT32_MAX);
  log.set_critical_composite_temperature_time(20);
  log.set_thermal_temperature_1_transition_count(21);
  log.set_thermal_temperature_2_transition_count(22);
  log.set_thermal_temperature_1_total_time(23);
  log.set_thermal_temperature_2_total_time(24);

  std::vector<std::pair<std::string, std::string>> rows;
  // Copied into pairs, which compare with == and let one expectation check labels, values and
  // order together.
  for (const KeyValue& row : ParseSMARTLog(log)) rows.emplace_back(row.k, row.v);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Critical Warning", "4"},
      {"Composite Temperature", "35\u00b0C (308 Kelvin)"},
      {"Available Spare", "100%"},
      {"Available Spare Threshold", "10%"},
      {"Percentage Used", "3%"},
      {"Endurance Group Critical Warning Summary", "1"},
      {"Data Units Read", "18446744073709551621"},
      {"Data Units Written", "18446744073709551615"},
      {"Host Read Commands", "340282366920938463463374607431768211455"},
      {"Host Write Commands", "12"},
      {"Controller Busy Time", "13"},
      {"Power Cycles", "14"},
      {"Power On Hours", "36893488147419103232"},
      {"Unsafe Shutdown", "16"},
      {"Media and Data Integrity Errors", "17"},
      {"Number of Error Information Log Entries", "18446744073709551616"},
      {"Warning Composite Temperature Time", "4294967295"},
      {"Critical Composite Temperature Time", "20"},
      {"Thermal Management T1 Transition Count", "21"},
      {"Thermal Management T2 Transition Count", "22"},
      {"Thermal Management T1 Total Time", "23"},
      {"Thermal Management T2 Total Time", "24"},
  };
  EXPECT_EQ(rows, want);
}

TEST(ParseSMARTLogTest, TemperatureKelvinDoesNotWrap) {
  kvapi::NVMeSMARTLog log;
  log.set_temperature(UINT32_MAX);
  // Kelvin is Celsius plus 273: 4294967295 + 273 = 4294967568 no longer fits 32 bits, so the sum
  // needs a wider type. Row 1 is the composite temperature.
  EXPECT_EQ(ParseSMARTLog(log)[1].v, "4294967295\u00b0C (4294967568 Kelvin)");
}

TEST(PhysicalDriveResultJsonTest, AbsentAttributesAndSMARTLogAreNull) {
  PhysicalDriveResult md;
  md.SlotId = -1;
  md.DgId = 4;
  md.PdId = 32;
  const kvoutput::Json j = ToJson(md);
  std::vector<std::string> keys;
  // The keys are gathered in iteration order, so the expectation fixes the order of the fields as
  // well as their names.
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"SlotId", "DgId", "PdId", "GUID", "Model", "Capacity",
                                            "State", "Progress", "Status", "DevicePath",
                                            "Attributes", "NumaNode", "SMARTLog"}));
  EXPECT_TRUE(j["Attributes"].is_null());
  EXPECT_TRUE(j["SMARTLog"].is_null());

  PhysicalDriveResult daemon;
  // Present but empty attributes must come out as {}, in contrast to the null of the case above.
  daemon.Attrs.emplace();
  // A log with no field set still yields all 22 rows, with zero values.
  daemon.SMARTLog = ParseSMARTLog({});
  const kvoutput::Json d = ToJson(daemon);
  EXPECT_EQ(d["Attributes"], kvoutput::Json::object());
  ASSERT_EQ(d["SMARTLog"].size(), 22u);
  EXPECT_EQ(d["SMARTLog"][6], (kvoutput::Json{{"k", "Data Units Read"}, {"v", "0"}}));
}

}  // namespace
}  // namespace subcmd::describe
