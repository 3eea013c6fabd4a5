#include "net/http/http_date.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "net/http/date_grammar.hpp"  // generated from date_grammar.y
#include "net/http/date_record.h"
#include "platform/clock.h"
#include "platform/time.h"

namespace cc::date_internal {
namespace {

// Names must be lower case: words are lowered before the lookup, and the comparison is exact.
struct Keyword {
  const char* name;
  int token;
  int value;
};

// Months, then weekdays: searched in this order.
constexpr Keyword kMonthsAndDays[] = {
    {"january", MONTH, 1},   {"february", MONTH, 2}, {"march", MONTH, 3},    {"april", MONTH, 4},
    {"may", MONTH, 5},       {"june", MONTH, 6},     {"july", MONTH, 7},     {"august", MONTH, 8},
    {"september", MONTH, 9}, {"sept", MONTH, 9},     {"october", MONTH, 10}, {"november", MONTH, 11},
    {"december", MONTH, 12}, {"sunday", DAY, 0},     {"monday", DAY, 1},     {"tuesday", DAY, 2},
    {"tues", DAY, 2},        {"wednesday", DAY, 3},  {"wednes", DAY, 3},     {"thursday", DAY, 4},
    {"thur", DAY, 4},        {"thurs", DAY, 4},      {"friday", DAY, 5},     {"saturday", DAY, 6},
};

// Singular forms only; LookupWord takes off a plural "s" itself.
constexpr Keyword kUnits[] = {
    {"year", YEAR_UNIT, 1},  {"month", MONTH_UNIT, 1}, {"fortnight", DAY_UNIT, 14}, {"week", DAY_UNIT, 7},
    {"day", DAY_UNIT, 1},    {"hour", HOUR_UNIT, 1},   {"minute", MINUTE_UNIT, 1},  {"min", MINUTE_UNIT, 1},
    {"second", SEC_UNIT, 1}, {"sec", SEC_UNIT, 1},
};

// "second" is the unit, so "next" stands for the ordinal 2.
constexpr Keyword kOtherWords[] = {
    {"tomorrow", DAY_UNIT, 1}, {"yesterday", DAY_UNIT, -1}, {"today", DAY_UNIT, 0}, {"now", DAY_UNIT, 0},
    {"last", UNUMBER, -1},     {"this", MINUTE_UNIT, 0},    {"next", UNUMBER, 2},   {"first", UNUMBER, 1},
    {"third", UNUMBER, 3},     {"fourth", UNUMBER, 4},      {"fifth", UNUMBER, 5},  {"sixth", UNUMBER, 6},
    {"seventh", UNUMBER, 7},   {"eighth", UNUMBER, 8},      {"ninth", UNUMBER, 9},  {"tenth", UNUMBER, 10},
    {"eleventh", UNUMBER, 11}, {"twelfth", UNUMBER, 12},    {"ago", AGO, 1},
};

// Minutes west of UTC; DAYZONE marks the daylight-saving names. The table
// keeps its historical values, not today's offsets: "akdt" is a plain 600.
constexpr Keyword kZones[] = {
    {"gmt", ZONE, 0},      {"ut", ZONE, 0},       {"utc", ZONE, 0},        {"wet", ZONE, 0},
    {"bst", DAYZONE, 0},   {"wat", ZONE, 60},     {"at", ZONE, 120},       {"ast", ZONE, 240},
    {"adt", DAYZONE, 240}, {"est", ZONE, 300},    {"edt", DAYZONE, 300},   {"cst", ZONE, 360},
    {"cdt", DAYZONE, 360}, {"mst", ZONE, 420},    {"mdt", DAYZONE, 420},   {"pst", ZONE, 480},
    {"pdt", DAYZONE, 480}, {"yst", ZONE, 540},    {"ydt", DAYZONE, 540},   {"hst", ZONE, 600},
    {"hdt", DAYZONE, 600}, {"cat", ZONE, 600},    {"akst", ZONE, 600},     {"akdt", ZONE, 600},
    {"ahst", ZONE, 600},   {"nt", ZONE, 660},     {"idlw", ZONE, 720},     {"cet", ZONE, -60},
    {"met", ZONE, -60},    {"mewt", ZONE, -60},   {"mest", DAYZONE, -60},  {"mesz", DAYZONE, -60},
    {"swt", ZONE, -60},    {"sst", DAYZONE, -60}, {"fwt", ZONE, -60},      {"fst", DAYZONE, -60},
    {"eet", ZONE, -120},   {"bt", ZONE, -180},    {"zp4", ZONE, -240},     {"zp5", ZONE, -300},
    {"zp6", ZONE, -360},   {"wast", ZONE, -420},  {"wadt", DAYZONE, -420}, {"cct", ZONE, -480},
    {"jst", ZONE, -540},   {"east", ZONE, -600},  {"eadt", DAYZONE, -600}, {"gst", ZONE, -600},
    {"nzt", ZONE, -720},   {"nzst", ZONE, -720},  {"nzdt", DAYZONE, -720}, {"idle", ZONE, -720},
};
// Adding or removing a zone stops the build until this count is changed too.
static_assert(sizeof(kZones) / sizeof(kZones[0]) == 52);

// Numbers larger than this saturate: no date needs them, and it keeps every
// product and sum of the grammar far inside 64 bits.
constexpr int64_t kNumberLimit = std::numeric_limits<int32_t>::max();

// These tests compare ASCII ranges directly, so the locale plays no part and bytes above 127 are
// simply no match; the <cctype> functions are undefined for negative char values.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <size_t N>
const Keyword* FindExact(const Keyword (&table)[N], const char* word) {
  for (const Keyword& entry : table)
    if (std::strcmp(entry.name, word) == 0) return &entry;
  return nullptr;
}

int Found(const Keyword* entry, int64_t* value) {
  *value = entry->value;
  return entry->token;
}

// The word is lower-case already; at most 19 characters.
int LookupWord(char* word, int64_t* value) {
  // The dotted forms have to be matched here: the dot removal at the end of this function looks
  // only among the zones, so "a.m." would end as an unknown word.
  if (std::strcmp(word, "am") == 0 || std::strcmp(word, "a.m.") == 0) {
    *value = kAM;
    return MERIDIAN;
  }
  if (std::strcmp(word, "pm") == 0 || std::strcmp(word, "p.m.") == 0) {
    *value = kPM;
    return MERIDIAN;
  }

  size_t length = std::strlen(word);
  // Three letters, or three and a dot, match on the first three letters of a name, so "nov" finds
  // "november". "sept" is no abbreviation by this test and needs its own row.
  bool abbreviation = length == 3 || (length == 4 && word[3] == '.');
  if (abbreviation) {
    word[3] = '\0';  // drops the dot of "nov."
    for (const Keyword& entry : kMonthsAndDays)
      if (std::strncmp(entry.name, word, 3) == 0) return Found(&entry, value);
    // The dot goes back so that the later steps see the whole word: "est." matches no month, then
    // loses its dot below and is found as the zone "est".
    if (length == 4) word[3] = '.';
  } else if (const Keyword* entry = FindExact(kMonthsAndDays, word)) {
    return Found(entry, value);
  }

  if (const Keyword* entry = FindExact(kZones, word)) return Found(entry, value);
  if (std::strcmp(word, "dst") == 0) {
    *value = 0;
    return DST;
  }

  if (const Keyword* entry = FindExact(kUnits, word)) return Found(entry, value);
  // The "s" is put back when no unit matches; otherwise "this" would reach the next table as
  // "thi".
  if (length > 0 && word[length - 1] == 's') {
    word[length - 1] = '\0';  // "days" => "day"
    if (const Keyword* entry = FindExact(kUnits, word)) return Found(entry, value);
    word[length - 1] = 's';
  }

  if (const Keyword* entry = FindExact(kOtherWords, word)) return Found(entry, value);

  // A single letter is a zone: a to i give 60 to 540 minutes, k to m 600 to 720, n to y -60 to
  // -720, and z gives 0. The letter j has no zone and ends as an unknown word.
  if (length == 1 && word[0] != 'j') {
    char letter = word[0];
    if (letter >= 'a' && letter <= 'i') {
      *value = int64_t{letter - 'a' + 1} * 60;
    } else if (letter >= 'k' && letter <= 'm') {
      *value = int64_t{letter - 'k' + 10} * 60;
    } else if (letter >= 'n' && letter <= 'y') {
      *value = -int64_t{letter - 'n' + 1} * 60;
    } else {
      *value = 0;  // "z"
    }
    return ZONE;
  }

  // "e.s.t." => "est"
  char* out = word;
  bool had_dots = false;
  // Squeezes the dots out in place; the write position never passes the read position, so no
  // second buffer is needed.
  for (char* in = word; *in; ++in) {
    if (*in == '.') {
      had_dots = true;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  if (had_dots) {
    if (const Keyword* entry = FindExact(kZones, word)) return Found(entry, value);
  }

  *value = 0;
  return ID;
}

}  // namespace

// Reads one token and moves record.input past it, so the next call goes on from there. The end of
// the text gives 0, and gives it again on further calls because the pointer stays on the NUL.
int NextDateToken(int64_t* value, DateRecord& record) {
  const char*& p = record.input;
  for (;;) {
    while (IsSpace(*p)) ++p;

    if (IsDigit(*p) || *p == '-' || *p == '+') {
      int sign = 0;
      if (*p == '-' || *p == '+') {
        sign = *p == '-' ? -1 : 1;
        ++p;
        // The sign is already passed, so the loop reads on behind it: "- 5" gives an unsigned 5,
        // "--5" a signed -5.
        if (!IsDigit(*p)) continue;  // a lone sign is skipped
      }
      int64_t number = 0;
      for (; IsDigit(*p); ++p) {
        number = number * 10 + (*p - '0');
        // Clamping after each digit keeps the next multiplication by ten in range however long the
        // digit run is: "99999999999" becomes 2147483647.
        if (number > kNumberLimit) number = kNumberLimit;
      }
      // "1st", "2nd", "3rd", "4th"
      if ((*p == 'n' || *p == 'r' || *p == 's' || *p == 't') && (p[1] == 'd' || p[1] == 'h' || p[1] == 't')) {
        // Lower case only: after "4TH" the letters stay in the input and are read as a word of
        // their own.
        p += 2;
      }
      *value = sign < 0 ? -number : number;
      // A written plus counts as a sign too, so "+0100" and "0100" reach the grammar as different
      // tokens.
      return sign != 0 ? SNUMBER : UNUMBER;
    }

    if (IsAlpha(*p)) {
      // Letters beyond the 19th are read but dropped, so a long word stays one token; every name
      // in the tables is far shorter.
      char word[20] = {};
      size_t length = 0;
      for (; IsAlpha(*p) || *p == '.'; ++p)
        if (length < sizeof(word) - 1) word[length++] = Lower(*p);
      word[length] = '\0';
      return LookupWord(word, value);
    }

    // Comments nest: the depth count makes "(a (b) c)" one comment.
    if (*p == '(') {
      int depth = 0;
      do {
        char c = *p++;
        if (c == '\0') {
          --p;  // stay on the end: the input is over
          *value = 0;
          return 0;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
      } while (depth > 0);
      continue;
    }

    *value = 0;
    char c = *p;
    if (c == '\0') return 0;
    ++p;
    // Without the cast, a byte above 127 could come out negative, which a yacc parser takes for
    // the end of the input.
    return static_cast<unsigned char>(c);
  }
}

}  // namespace cc::date_internal

namespace {

using cc::date_internal::DateRecord;

bool FitsInt(int64_t value) {
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The hour of the day by the meridian, or -1.
int64_t ConvertHour(int64_t hour, int64_t meridian) {
  // The remainder turns 12 into 0 before the afternoon's 12 hours are added, so 12 pm stays 12 and
  // 11 pm becomes 23. With a meridian, hour 0 is refused like hour 13.
  switch (meridian) {
    case cc::date_internal::kTwentyFourHour:
      return (hour >= 0 && hour <= 23) ? hour : -1;
    case cc::date_internal::kAM:
      return (hour >= 1 && hour <= 12) ? hour % 12 : -1;
    case cc::date_internal::kPM:
      return (hour >= 1 && hour <= 12) ? hour % 12 + 12 : -1;
    default:
      return -1;
  }
}

// The sign goes first because the "-94" in "06-Nov-94" is read as a signed number. Then 68 becomes
// 2068, 69 becomes 1969, and years from 100 up stay as they are.
int64_t NormaliseYear(int64_t year) {
  if (year < 0) year = -year;
  if (year < 69) return year + 2000;
  if (year < 100) return year + 1900;
  return year;
}

// Seconds from the UTC breakdown `b` to the local breakdown `a` of one
// instant, counting leap days by the Gregorian rule.
int64_t DifferenceInSeconds(const platform::CalendarTime& a, const platform::CalendarTime& b) {
  // These are the years before the current ones, since yearday already counts a leap day of the
  // current year. For local 2001-01-01 00:00 against 2000-12-31 23:00 UTC, days is 0 - 365 + 1 - 1
  // + 1 + 365 = 1, and the result is 3600.
  int64_t ay = static_cast<int64_t>(a.year) + 1899;
  int64_t by = static_cast<int64_t>(b.year) + 1899;
  int64_t days = a.yearday - b.yearday + ((ay >> 2) - (by >> 2)) - (ay / 100 - by / 100) +
                 ((ay / 100 >> 2) - (by / 100 >> 2)) + (ay - by) * 365;
  return 60 * (60 * (24 * days + (a.hour - b.hour)) + (a.minute - b.minute)) + (a.second - b.second);
}

// Fills the calendar record; false when a field does not fit.
bool SetCalendar(platform::CalendarTime& calendar, int64_t year, int64_t month, int64_t day, int64_t hour,
                 int64_t minute, int64_t second) {
  // Only the int range is checked, not the calendar's: day 35 or month 12 passes and is carried
  // over by the later conversion.
  if (!FitsInt(year) || !FitsInt(month) || !FitsInt(day) || !FitsInt(hour) || !FitsInt(minute) ||
      !FitsInt(second))
    return false;
  calendar.year = static_cast<int>(year);
  calendar.month = static_cast<int>(month);
  calendar.day = static_cast<int>(day);
  calendar.hour = static_cast<int>(hour);
  calendar.minute = static_cast<int>(minute);
  calendar.second = static_cast<int>(second);
  return true;
}

// Rounds towards minus infinity; b > 0.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Days from 1970-01-01 to the first of a month of the proleptic Gregorian
// calendar; the month (0 = January) may lie outside 0..11 and carries into
// the year, as in mktime.
int64_t DaysToMonth(int64_t year, int64_t month) {
  // Month -1 gives carry -1, thus December of the year before; plain division would give 0 and
  // leave the month negative.
  int64_t carry = FloorDivide(month, 12);
  year += carry;
  month -= 12 * carry;
  // Years start in March, so the leap day ends the year.
  if (month < 2) --year;
  int64_t era = FloorDivide(year, 400);
  int64_t yearOfEra = year - era * 400;
  // Days from 1 March to the start of the month: 31 for April, 61 for May.
  int64_t dayOfYear = (153 * (month < 2 ? month + 10 : month - 2) + 2) / 5;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Each 400-year era has 146097 days. For January 1970 the year becomes 1969, so 4 * 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// A date and a zone name one instant, whatever the local zone: counted on
// the calendar in UTC, never through local clocks that skip or repeat it.
int64_t ZonedDate(const platform::CalendarTime& calendar, int64_t timezone) {
  int64_t days = DaysToMonth(int64_t{calendar.year} + 1900, calendar.month) + calendar.day - 1;
  // The zone counts minutes west and is therefore added: midnight with "est" (300) is 05:00 UTC.
  int64_t result = ((days * 24 + calendar.hour) * 60 + calendar.minute + timezone) * 60 + calendar.second;
  platform::CalendarTime universal;
  // The breakdown serves only as a range test; its fields are not used.
  return platform::BreakDownUniversal(result, universal) ? result : -1;
}

// mktime of the calendar. Near the ends of the range, a zoned text is
// shifted by a day that its zone takes back.
bool MakeLocal(platform::CalendarTime& calendar, bool zoned, int64_t& timezone, int64_t& result) {
  // The copy lets the second try start from the requested fields, whatever the first one left in
  // the calendar.
  platform::CalendarTime before = calendar;
  if (platform::MakeLocalTime(calendar, result)) return true;
  if (!zoned) return false;
  calendar = before;
  // Up to 1970 the day moves forward, later it moves back, away from the nearer end of the range.
  // The 1440 minutes cancel the move when ParseDate adds the zone.
  if (static_cast<int64_t>(calendar.year) + 1900 <= 1970) {
    if (calendar.day == std::numeric_limits<int>::max()) return false;
    calendar.day += 1;
    timezone -= 1440;
  } else {
    if (calendar.day == std::numeric_limits<int>::min()) return false;
    calendar.day -= 1;
    timezone += 1440;
  }
  return platform::MakeLocalTime(calendar, result);
}

}  // namespace

void FormatHttpDate(int64_t time, CCString& out, const char* prefix) {
  static const char* const kWeekdays[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
  static const char* const kMonths[] = {" Jan ", " Feb ", " Mar ", " Apr ", " May ", " Jun ",
                                        " Jul ", " Aug ", " Sep ", " Oct ", " Nov ", " Dec "};
  platform::CalendarTime calendar;
  if (!platform::BreakDownUniversal(time, calendar)) calendar = platform::CalendarTime{};
  out.Append(prefix);
  out.Append(kWeekdays[calendar.weekday % 7]);
  // Two digits, as the RFC 1123 form has them: servers that read only that
  // form (nginx) ignore "6 Nov", and the condition with it.
  char day[8];
  (void)std::snprintf(day, sizeof(day), "%02d", calendar.day);
  out.Append(day);
  out.Append(kMonths[calendar.month % 12]);
  out.AppendInt(static_cast<int64_t>(calendar.year) + 1900);
  char clock[32];
  (void)std::snprintf(clock, sizeof(clock), " %02d:%02d:%02d GMT", calendar.hour, calendar.minute,
                      calendar.second);
  out.Append(clock);
  out.Append("\r\n");
}

int64_t ParseDate(const char* text) {
  if (!text) return -1;
  int64_t now = platform::CurrentClock().NowMilliseconds() / 1000;
  platform::CalendarTime current;
  if (!platform::BreakDownLocal(now, current)) return -1;

  // What the text leaves out comes from now: a bare time of day means today.
  DateRecord record;
  record.input = text;
  record.year = static_cast<int64_t>(current.year) + 1900;
  record.month = current.month + 1;
  record.day = current.day;
  record.hour = current.hour;
  record.minutes = current.minute;
  record.seconds = current.second;

  if (cc::date_internal::ParseDateGrammar(record) != 0) return -1;
  // The relative parts have no such limit here.
  if (record.times > 1 || record.zones > 1 || record.dates > 1 || record.days > 1) return -1;

  // The century is settled before relative years are added, so they cannot push a year into the
  // two-digit rule.
  int64_t year = NormaliseYear(record.year) + record.relYears - 1900;
  int64_t month = record.month + record.relMonths - 1;
  int64_t day = record.day + record.relDays;
  int64_t hour = 0, minute = 0, second = 0;
  // A bare date or weekday means midnight, but a purely relative text keeps the current time of
  // day.
  if (record.times || (record.rels && !record.dates && !record.days)) {
    hour = ConvertHour(record.hour, record.meridian);
    if (hour < 0) return -1;
    minute = record.minutes;
    second = record.seconds;
  }
  // Added after the hour was checked, so 23 plus 2 hours is not refused but carries into the next
  // day.
  hour += record.relHours;
  minute += record.relMinutes;
  second += record.relSeconds;

  platform::CalendarTime calendar;
  if (!SetCalendar(calendar, year, month, day, hour, minute, second)) return -1;
  // A weekday beside the date is not compared with it and has no effect on the result.
  if (record.dates && record.zones) return ZonedDate(calendar, record.timezone);

  // -1 lets the conversion find out whether daylight saving applies. When only hours, minutes or
  // seconds are moved, the current flag stays, which tells the two passes of a repeated autumn
  // hour apart.
  calendar.daylight =
      (record.times || record.days || record.dates || record.relDays || record.relMonths || record.relYears)
          ? -1
          : current.daylight;
  int64_t timezone = record.timezone;
  int64_t result = 0;
  if (!MakeLocal(calendar, record.zones != 0, timezone, result)) return -1;

  if (record.days && !record.dates) {
    int64_t ordinal = record.dayOrdinal > 0 ? record.dayOrdinal - 1 : record.dayOrdinal;
    // The first term is 0 to 6 days ahead, so today counts as a match. From a Friday (5) to
    // Tuesday (2) it is 4; ordinal 2 adds a week, giving 11, and ordinal -1 takes one off, giving
    // -3.
    int64_t shift = ((record.dayNumber - calendar.weekday + 7) % 7 + 7) % 7 + 7 * ordinal;
    int64_t shifted = static_cast<int64_t>(calendar.day) + shift;
    if (!FitsInt(shifted)) return -1;
    calendar.day = static_cast<int>(shifted);
    calendar.daylight = -1;  // the day found may have other daylight saving than the first
    if (!platform::MakeLocalTime(calendar, result)) return -1;
  }

  if (!record.zones) return result;

  platform::CalendarTime universal;
  if (!platform::BreakDownUniversal(result, universal)) return -1;
  // The result took the fields as local time; adding the local offset reads them as UTC, and the
  // minutes west then place them in the named zone. At one hour ahead of UTC, "10:00 EST" is first
  // 09:00 UTC, then moves by 3600 + 18000 seconds to 15:00.
  int64_t delta = timezone * 60 + DifferenceInSeconds(calendar, universal);
  int64_t sum = 0;
  if (__builtin_add_overflow(result, delta, &sum)) return -1;
  return sum;
}
