#include "platform/time.h"

#include <climits>
#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

void FromTm(const tm& source, CalendarTime& out) {
  out.year = source.tm_year;
  out.month = source.tm_mon;
  out.day = source.tm_mday;
  out.hour = source.tm_hour;
  out.minute = source.tm_min;
  out.second = source.tm_sec;
  out.weekday = source.tm_wday;
  out.yearday = source.tm_yday;
  out.daylight = source.tm_isdst;
}

// Breaks `time` down with the C runtime's _localtime64_s, which refuses
// times before 1970.
bool BreakDownInZone(int64_t time, errno_t (*convert)(tm*, const __time64_t*), CalendarTime& out) {
  __time64_t value = static_cast<__time64_t>(time);
  tm result{};
  if (convert(&result, &value) != 0) return false;
  FromTm(result, out);
  return true;
}

// Rounds towards minus infinity; b > 0.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (month 1..12), counted in 400-year eras of years that start in March.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  if (month <= 2) --year;
  const int64_t era = FloorDivide(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

// Counted here rather than by _gmtime64_s, which takes only 1970 to 3000:
// the UTC calendar has no zone and no table, and gmtime elsewhere covers
// every year an int holds.
bool BreakDownUniversal(int64_t time, CalendarTime& out) {
  const int64_t days = FloorDivide(time, 86400);
  const int64_t seconds = time - days * 86400;
  // The inverse of DaysFromCivil.
  const int64_t shifted = days + 719468;
  const int64_t era = FloorDivide(shifted, 146097);
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year - 1900 > INT_MAX || year - 1900 < INT_MIN) return false;
  out.year = static_cast<int>(year - 1900);
  out.month = static_cast<int>(month - 1);
  out.day = static_cast<int>(day);
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  out.weekday = static_cast<int>(days + 4 - FloorDivide(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
  out.yearday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  out.daylight = 0;
  return true;
}

bool BreakDownLocal(int64_t time, CalendarTime& out) { return BreakDownInZone(time, _localtime64_s, out); }

bool MakeLocalTime(CalendarTime& calendar, int64_t& result) {
  tm value{};
  value.tm_year = calendar.year;
  value.tm_mon = calendar.month;
  value.tm_mday = calendar.day;
  value.tm_hour = calendar.hour;
  value.tm_min = calendar.minute;
  value.tm_sec = calendar.second;
  value.tm_isdst = calendar.daylight;
  __time64_t made = _mktime64(&value);
  if (made == static_cast<__time64_t>(-1)) return false;
  FromTm(value, calendar);
  result = static_cast<int64_t>(made);
  return true;
}

void SetLocalTimeZone(const char* description) {
  // An empty value removes the variable: the system's zone again.
  _putenv_s("TZ", description ? description : "");
  _tzset();
}

}  // namespace platform
