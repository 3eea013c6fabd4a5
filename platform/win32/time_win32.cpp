#include "platform/time.h"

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

// Breaks `time` down with _gmtime64_s or _localtime64_s, which differ only
// in the zone they convert to; the C runtime refuses times before 1970.
bool BreakDown(int64_t time, errno_t (*convert)(tm*, const __time64_t*), CalendarTime& out) {
  __time64_t value = static_cast<__time64_t>(time);
  tm result{};
  if (convert(&result, &value) != 0) return false;
  FromTm(result, out);
  return true;
}

}  // namespace

bool BreakDownUniversal(int64_t time, CalendarTime& out) { return BreakDown(time, _gmtime64_s, out); }

bool BreakDownLocal(int64_t time, CalendarTime& out) { return BreakDown(time, _localtime64_s, out); }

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
