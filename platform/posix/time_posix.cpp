/*
 * Converts between seconds since the epoch and calendar fields through the C library. Both
 * break-down calls share one path, which leaves `out` untouched on failure; local conversions
 * depend on the process-wide zone that SetLocalTimeZone changes.
 */
#include "platform/time.h"

#include <cstdlib>
#include <ctime>
#include <limits>

namespace platform {
namespace {

// Fields keep tm's own counting, years from 1900 and months from 0: March 2024 is year 124, month
// 2.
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

// Where time_t is narrower than 64 bits, the cast in BreakDown would otherwise change the value.
bool FitsTime(int64_t time) {
  return time >= static_cast<int64_t>(std::numeric_limits<time_t>::min()) &&
         time <= static_cast<int64_t>(std::numeric_limits<time_t>::max());
}

// Breaks `time` down with gmtime_r or localtime_r, which differ only in the
// zone they convert to.
bool BreakDown(int64_t time, tm* (*convert)(const time_t*, tm*), CalendarTime& out) {
  if (!FitsTime(time)) return false;
  time_t value = static_cast<time_t>(time);
  tm result{};
  if (!convert(&value, &result)) return false;
  FromTm(result, out);
  return true;
}

}  // namespace

bool BreakDownUniversal(int64_t time, CalendarTime& out) { return BreakDown(time, gmtime_r, out); }

bool BreakDownLocal(int64_t time, CalendarTime& out) { return BreakDown(time, localtime_r, out); }

bool MakeLocalTime(CalendarTime& calendar, int64_t& result) {
  tm value{};
  value.tm_year = calendar.year;
  value.tm_mon = calendar.month;
  value.tm_mday = calendar.day;
  value.tm_hour = calendar.hour;
  value.tm_min = calendar.minute;
  value.tm_sec = calendar.second;
  value.tm_isdst = calendar.daylight;
  time_t made = mktime(&value);
  if (made == static_cast<time_t>(-1)) return false;
  // mktime has normalized the fields and worked out weekday and yearday, so the caller's calendar
  // changes too: month 0, day 32 comes back as month 1, day 1.
  FromTm(value, calendar);
  result = static_cast<int64_t>(made);
  return true;
}

void SetLocalTimeZone(const char* description) {
  if (description) {
    setenv("TZ", description, 1);
  } else {
    unsetenv("TZ");
  }
  // localtime_r need not look at TZ itself, so the change is applied here.
  tzset();
}

}  // namespace platform
