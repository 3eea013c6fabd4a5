#pragma once
// Calendar conversions of the C runtime in the local time zone and in UTC.
// Times are signed 64-bit seconds since 1970-01-01 UTC.

#include <cstdint>

namespace platform {

// A broken-down time, field for field as the C runtime's calendar record.
struct CalendarTime {
  int year = 0;   // years since 1900
  int month = 0;  // 0..11
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;    // 0 = Sunday
  int yearday = 0;    // 0..365
  int daylight = -1;  // >0 daylight saving, 0 standard, <0 let the library decide
};

// Both answer false when the time cannot be broken down.
bool BreakDownUniversal(int64_t time, CalendarTime& out);
bool BreakDownLocal(int64_t time, CalendarTime& out);

// Local time to seconds (mktime): normalises `calendar` in place. Answers
// false when the library reports failure (which includes the instant -1).
bool MakeLocalTime(CalendarTime& calendar, int64_t& result);

// Selects the local time zone by its TZ description ("UTC0", "EST5EDT",
// "CET-1CEST,M3.5.0,M10.5.0/3", or a name of the system's zone data such as
// "Europe/Berlin"); null returns to the system's zone. Tests use it to pin
// the zone the conversions run in.
// On Windows the C runtime reads only the first form, "EST5EDT" (a name, the
// hours west of UTC, a daylight-saving name, with the US rules; a rule part
// after it is ignored): a zone-data name is taken as such a text too, which
// is not that zone ("Europe/Berlin" reads as UTC with daylight saving).
void SetLocalTimeZone(const char* description);

}  // namespace platform
