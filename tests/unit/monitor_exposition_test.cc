/*
 * Pins the exact text that RenderExposition gives for a list of metric families, and the text that
 * Integer and Real give for sample values. Whole strings are compared, so a change in order,
 * spacing or escaping fails here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "monitor/exposition.h"

namespace monitor {
namespace {

TEST(MonitorExpositionTest, RendersFamiliesAndEscapes) {
  const std::vector<MetricFamily> families = {
      {"kavro_up", "1 when up", "gauge", {{{}, "1"}}},
      {"kavro_empty", "no samples, left out", "gauge", {}},
      {"kavro_physical_drive_info",
       "Help with \\ and\nline",
       "gauge",
       {{{{"pd_id", "0"}, {"model", "A \"quoted\" \\ model\n"}}, "1"},
        {{{"pd_id", "1"}, {"model", ""}}, "1"}}},
  };
  EXPECT_EQ(RenderExposition(families),
            "# HELP kavro_up 1 when up\n"
            "# TYPE kavro_up gauge\n"
            "kavro_up 1\n"
            "# HELP kavro_physical_drive_info Help with \\\\ and\\nline\n"
            "# TYPE kavro_physical_drive_info gauge\n"
            "kavro_physical_drive_info{pd_id=\"0\",model=\"A \\\"quoted\\\" \\\\ model\\n\"} 1\n"
            "kavro_physical_drive_info{pd_id=\"1\",model=\"\"} 1\n");
}

TEST(MonitorExpositionTest, NumbersReadBackExactly) {
  // This is 2^64 - 1, which a double cannot hold exactly.
  EXPECT_EQ(Integer(18446744073709551615ull), "18446744073709551615");
  EXPECT_EQ(Real(0.375), "0.375");
  EXPECT_EQ(Real(1.0), "1");
  // The sum is not the double nearest to 0.3, so it takes 17 significant digits to read the same
  // value back.
  EXPECT_EQ(Real(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(Real(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(Real(-std::numeric_limits<double>::infinity()), "-Inf");
}

}  // namespace
}  // namespace monitor
