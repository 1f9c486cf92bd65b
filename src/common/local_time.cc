#include "common/local_time.h"

#include <cctype>
#include <ctime>

#include "base/local_zone.h"

namespace common {
namespace {

bool LocalTm(int64_t epoch, std::tm& tm) {
  // localtime_r reads the zone once; a caller that changes TZ calls tzset.
  static const bool zone_read = (::tzset(), true);
  (void)zone_read;
  const auto t = static_cast<std::time_t>(epoch);
  return ::localtime_r(&t, &tm) != nullptr;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly width digits (or 1 to width when exact is false) at pos.
bool Digits(std::string_view text, size_t& pos, size_t width, bool exact, int64_t& out) {
  size_t n = 0;
  out = 0;
  while (n < width && pos + n < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[pos + n]))) {
    out = out * 10 + (text[pos + n] - '0');
    ++n;
  }
  if (n == 0 || (exact && n != width)) return false;
  pos += n;
  return true;
}

bool Literal(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

namespace {

// value in decimal, zero-padded to at least width characters, a minus sign
// counted in the width (as "{:0<width>d}" formats it).
void AppendPadded(std::string& out, int64_t value, int width) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) {
    out += '-';
    --width;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  for (int pad = width - n; pad > 0; --pad) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

// Written digit by digit: an event listing formats one of these per event, and
// a general formatter costs more than the rest of the line.
std::string LocalTimeText(int64_t epoch) {
  std::tm tm{};
  if (!LocalTm(epoch, tm)) return std::to_string(epoch);
  const long offset_min = base::ZoneOffsetSeconds(tm, epoch) / 60;
  const long abs_min = offset_min < 0 ? -offset_min : offset_min;
  std::string out;
  out.reserve(32);
  AppendPadded(out, static_cast<int64_t>(tm.tm_year) + 1900, 4);
  out += '-';
  AppendPadded(out, tm.tm_mon + 1, 2);
  out += '-';
  AppendPadded(out, tm.tm_mday, 2);
  out += ' ';
  AppendPadded(out, tm.tm_hour, 2);
  out += ':';
  AppendPadded(out, tm.tm_min, 2);
  out += ':';
  AppendPadded(out, tm.tm_sec, 2);
  out += ' ';
  out += offset_min < 0 ? '-' : '+';
  AppendPadded(out, abs_min / 60, 2);
  AppendPadded(out, abs_min % 60, 2);
  out += ' ';
  out += base::ZoneAbbreviation(tm);
  return out;
}

std::optional<int64_t> ParseUtcDateTime(std::string_view text) {
  size_t pos = 0;
  int64_t year, month, day, hour, minute, second;
  if (!Digits(text, pos, 4, true, year) || !Literal(text, pos, '-') ||
      !Digits(text, pos, 2, true, month) || !Literal(text, pos, '-') ||
      !Digits(text, pos, 2, true, day) || !Literal(text, pos, ' ') ||
      !Digits(text, pos, 2, false, hour) || !Literal(text, pos, ':') ||
      !Digits(text, pos, 2, true, minute) || !Literal(text, pos, ':') ||
      !Digits(text, pos, 2, true, second) || pos != text.size()) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t OneYearBefore(int64_t now) {
  std::tm tm{};
  if (!LocalTm(now, tm)) return now - int64_t{365} * 86400;
  tm.tm_year -= 1;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

int64_t LocalEpoch(int64_t year, int64_t month, int64_t day, int64_t hour, int* day_of_month) {
  // Months first, so that the day counts from the normalised month.
  int64_t m0 = month - 1;
  int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
  m0 -= (y - year) * 12;
  std::tm tm{};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(m0);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (day_of_month) *day_of_month = tm.tm_mday;
  return static_cast<int64_t>(t);
}

}  // namespace common
