#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/local_time.h"
#include "tests/unit/testing.h"

namespace common {
namespace {

// Sets TZ for one test and puts the previous value back.
struct ZoneGuard : testing_util::ScopedEnv {
  explicit ZoneGuard(const char* zone) : ScopedEnv("TZ", zone) {}
};

TEST(LocalTimeTextTest, ZonesWithAndWithoutDaylightSaving) {
  struct Case {
    const char* zone;
    int64_t epoch;
    std::string want;
  } cases[] = {
      {"Asia/Shanghai", 1698796800, "2023-11-01 08:00:00 +0800 CST"},
      {"UTC", 1698796800, "2023-11-01 00:00:00 +0000 UTC"},
      {"America/St_Johns", 1698796800, "2023-10-31 21:30:00 -0230 NDT"},
      // Berlin on 26 March 2023: clocks go from 02:00 CET to 03:00 CEST.
      {"Europe/Berlin", 1679792399, "2023-03-26 01:59:59 +0100 CET"},
      {"Europe/Berlin", 1679792400, "2023-03-26 03:00:00 +0200 CEST"},
      {"Europe/Berlin", 0, "1970-01-01 01:00:00 +0100 CET"},
      // Years outside four digits keep the zero padding and sign of "%04d".
      {"UTC", -62135596800, "0001-01-01 00:00:00 +0000 UTC"},
      {"UTC", -62198755200, "-001-01-01 00:00:00 +0000 UTC"},
      {"UTC", 253402300800, "10000-01-01 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(LocalTimeText(c.epoch), c.want) << c.zone;
  }
}

TEST(ParseUtcDateTimeTest, Cases) {
  struct Case {
    std::string text;
    int64_t want;  // -1: refused
  } cases[] = {
      {"2023-11-01 00:00:00", 1698796800},
      {"2023-11-30 23:59:59", 1701388799},
      {"1970-01-01 00:00:00", 0},
      {"2024-02-29 12:00:00", 1709208000},
      {"2023-11-01 7:00:00", 1698822000},  // the hour may have one digit
      {"2023-11-01", -1},
      {"2023-11-01T00:00:00", -1},
      {"2023-11-01 00:00:00 ", -1},
      {"2023-1-01 00:00:00", -1},
      {"23-11-01 00:00:00", -1},
      {"2023-02-29 00:00:00", -1},
      {"2023-13-01 00:00:00", -1},
      {"2023-11-01 24:00:00", -1},
      {"2023-11-01 00:60:00", -1},
      {"", -1},
  };
  ZoneGuard zone("Asia/Shanghai");  // the zone must not matter
  for (const auto& c : cases) {
    auto got = ParseUtcDateTime(c.text);
    if (c.want < 0) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

TEST(LocalEpochTest, NormalisesInTheLocalZone) {
  struct Case {
    const char* zone;
    int64_t year, month, day, hour;
    int64_t want;
    int want_mday;
  } cases[] = {
      {"Asia/Shanghai", 2022, 5, 20, 0, 1652976000, 20},
      {"Europe/Berlin", 2022, 5, 20, 0, 1652997600, 20},
      {"Europe/Berlin", 2022, 13, 1, 0, 1672527600, 1},   // January of the next year
      {"Europe/Berlin", 2022, 3, 0, 0, 1646002800, 28},   // last day of February
      {"Europe/Berlin", 2023, 2, 30, 0, 1677711600, 2},   // rolls into March
      {"Europe/Berlin", 2023, 3, 26, 0, 1679785200, 26},  // the day the clocks change
      {"Europe/Berlin", 2023, 3, 26, 13, 1679828400, 26},
      {"Europe/Berlin", 2023, 10, 29, 13, 1698580800, 29},
      {"Europe/Berlin", 2022, 0, 1, 0, 1638313200, 1},  // month 0: December before
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    int mday = -1;
    EXPECT_EQ(LocalEpoch(c.year, c.month, c.day, c.hour, &mday), c.want)
        << c.zone << " " << c.year << "/" << c.month << "/" << c.day << " " << c.hour;
    EXPECT_EQ(mday, c.want_mday);
  }
}

TEST(OneYearBeforeTest, SameLocalDateAndTime) {
  struct Case {
    const char* zone;
    int64_t now, want;
  } cases[] = {
      {"Asia/Shanghai", 1698796800, 1667260800},  // 2023-11-01 08:00 -> 2022-11-01 08:00
      // Berlin summer time now, winter time a year before is no issue: same wall clock.
      {"Europe/Berlin", 1690000000, 1658464000},
      {"Europe/Berlin", 1709208000, 1677672000},  // 2024-02-29 13:00 -> 2023-03-01 13:00
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(OneYearBefore(c.now), c.want) << c.zone << " " << c.now;
  }
}

}  // namespace
}  // namespace common
