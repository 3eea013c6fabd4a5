#include "net/http/http_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/service.h"
#include "platform/time.h"

namespace {

constexpr int64_t kRfcExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t kNov6Utc = 784080000;     // 1994-11-06 00:00:00 UTC

constexpr int64_t kJul12At10Utc = 1783850400;  // Sun, 12 Jul 2026 10:00:00 GMT
constexpr int64_t kJan10At10Utc = 1799575200;  // Sun, 10 Jan 2027 10:00:00 GMT

// Pins the local time zone for the scope and restores the one before.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    platform::SetLocalTimeZone(zone);
  }
  ~ZoneScope() { platform::SetLocalTimeZone(previous_ ? previous_->c_str() : nullptr); }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Seconds the local zone is ahead of UTC at `time`.
int64_t LocalOffset(int64_t time) {
  platform::CalendarTime local;
  platform::CalendarTime universal;
  if (!platform::BreakDownLocal(time, local) || !platform::BreakDownUniversal(time, universal)) return -1;
  int64_t days = local.yearday - universal.yearday;
  if (local.year != universal.year) days = local.year > universal.year ? 1 : -1;
  return ((days * 24 + local.hour - universal.hour) * 60 + local.minute - universal.minute) * 60 +
         local.second - universal.second;
}

// Named zones from the system's zone data, with their offsets (east of UTC)
// on the two Sundays above: every test that loops over them first checks
// that the zone really loaded, since an unknown name silently means UTC.
struct NamedZone {
  const char* name;
  int64_t julyOffset;
  int64_t januaryOffset;
};
const NamedZone kNamedZones[] = {
    {"UTC", 0, 0},
    {"Europe/Berlin", 2 * 3600, 3600},
    {"America/Los_Angeles", -7 * 3600, -8 * 3600},
    {"Pacific/Auckland", 12 * 3600, 13 * 3600},
};

// Whether the pinned zone is the one named (offsets on both Sundays).
testing::AssertionResult Loaded(const NamedZone& zone) {
  int64_t july = LocalOffset(kJul12At10Utc);
  int64_t january = LocalOffset(kJan10At10Utc);
  if (july == zone.julyOffset && january == zone.januaryOffset) return testing::AssertionSuccess();
  return testing::AssertionFailure() << zone.name << " is not loaded (offsets " << july << " and " << january
                                     << "): is the zone data (tzdata) installed?";
}

// A clock whose "now" stays where the test put it.
class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(int64_t seconds) : now_(seconds * 1000), use_(*this) {}
  int64_t NowMilliseconds() override { return now_; }
  int64_t MonotonicMilliseconds() override { return now_; }
  void Sleep(uint32_t /*milliseconds*/) override {}

 private:
  int64_t now_;
  platform::ScopedOverride<platform::Clock> use_;
};

int64_t NowSeconds() { return platform::CurrentClock().NowMilliseconds() / 1000; }

struct DateCase {
  const char* text;
  int64_t expected;  // -1: must be rejected
};

// Answers that do not depend on the local zone.
const DateCase kAbsoluteCases[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", kRfcExample},
    {"Sunday, 06-Nov-94 08:49:37 GMT", kRfcExample},
    {"Sun Nov  6 08:49:37 1994", -1},  // "Nov 6 08" is a date, then ":" fails
    {"06 Nov 1994 08:49:37 +0100", kRfcExample - 3600},
    {"Sun, 06 Nov 1994 08:49:37 -0500", kRfcExample + 5 * 3600},
    {"Sun, 06 Nov 1994 08:49 +0130", kRfcExample - 37 - 90 * 60},
    {"06 Nov 1994 08:49:37 +2", kRfcExample - 7200},  // whole hours below 100
    {"Sun, 06 Nov 1994 08:49:37 EST", kRfcExample + 5 * 3600},
    {"Sun, 06 Nov 1994 08:49:37 e.s.t.", kRfcExample + 5 * 3600},
    {"Sun, 06 Nov 1994 08:49:37 EDT", kRfcExample + 4 * 3600},
    {"Sun, 06 Nov 1994 08:49:37 CET DST", kRfcExample - 2 * 3600},
    {"Sun, 06 Nov 1994 08:49:37 Z", kRfcExample},
    {"Sun, 06 Nov 1994 08:49:37 A", kRfcExample + 3600},
    {"Sun, 06 Nov 1994 08:49:37 N", kRfcExample - 3600},
    {"Sun, 06 Nov 1994 08:49:37 J", -1},        // "j" is no zone
    {"Sun, 06 Nov 1994 08:49:37 GMT EST", -1},  // two zones
    {"Sun, 06 Nov 1994 08:49:37 foo", -1},      // a word no table holds
    {"Sun, 06 Nov 1994 foo", -1},
    {"Sun, 06 Nov 1994 (a comment) 08:49:37 GMT", kRfcExample},
    {"(first) Sun, 06 (a (nested) one) Nov 1994 08:49:37 GMT", kRfcExample},
    {"Sun, 06 Nov 1994 08:49:37 GMT (never closed", kRfcExample},
    {"Nov. 6, 1994 08:49:37 GMT", kRfcExample},
    {"November 6th 1994 8:49:37 am GMT", kRfcExample},
    {"6 November 1994 8:49:37 p.m. UTC", kRfcExample + 12 * 3600},
    {"1994/11/06 08:49:37 GMT", kRfcExample},
    {"11/06/94 08:49:37 GMT", kRfcExample},
    {"1994-11-06 08:49:37 UT", kRfcExample},
    {"Sun, 06 Nov 1994 08:49:37 GMT +0100", -1},  // again two zones
    {"08:49:37 08:49:37 6 Nov 1994 GMT", -1},     // two times
    {"6 Nov 1994 7 Nov 1994", -1},                // two dates
    {"Sun Mon 6 Nov 1994", -1},                   // two weekdays
    {"Sun, 06 Nov 1994 13:00 pm GMT", -1},
    {"Sun, 06 Nov 1994 24:00 GMT", -1},
    {"Sun, 06 Nov 1994 08:49:37 GMT 1 day ago", kRfcExample - 86400},
    {"6 Nov 1994 08:49:37 GMT +1 week", kRfcExample + 7 * 86400},
    {"Sun, 06 Nov 1994 08:49:37 AKDT", kRfcExample + 10 * 3600},  // a plain zone, not daylight
    {"Sun, 06 Nov 1994 08:49:37 AKDT DST", kRfcExample + 9 * 3600},
    // Local clocks skip these times (spring forward in Berlin, Los Angeles
    // and Auckland): a zoned date must not go through them.
    {"Sun, 29 Mar 2026 02:30:00 GMT", 1774751400},
    {"Sun, 29 Mar 2026 02:30:00 +0100", 1774751400 - 3600},
    {"Sun, 08 Mar 2026 02:30:00 GMT", 1772937000},
    {"Sun, 08 Mar 2026 02:30:00 EST", 1772937000 + 5 * 3600},
    {"Sun, 08 Mar 2026 02:30:00 -0800", 1772937000 + 8 * 3600},
    {"Sun, 27 Sep 2026 02:30:00 UTC", 1790476200},
    {"Sun, 27 Sep 2026 02:30:00 BST", 1790476200 - 3600},
    {"27 Sep 2026 02:30 UTC +1 hour", 1790476200 + 3600},
    {"Sat, 31 Dec 1969 23:59:58 GMT", -2},
    {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
    {"Thu, 01 Jan 1970 00:00:00 +0100", -3600},
    {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
    {"1970-01-32 00:00 GMT", 31 * 86400},  // out-of-range fields carry over
    {"2026-14-01 00:00 GMT", 1801440000},  // month 14 is February of the next year
};

TEST(HttpDateTest, AbsoluteDatesInSeveralZones) {
  for (const NamedZone& zone : kNamedZones) {
    ZoneScope pin(zone.name);
    SCOPED_TRACE(zone.name);
    ASSERT_TRUE(Loaded(zone));
    for (const DateCase& c : kAbsoluteCases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(ParseDate(c.text), c.expected);
    }
  }
}

// Zoned dates are counted on the UTC calendar: the first of every month
// breaks down to itself, and later days follow it (carrying past the end
// of short months).
TEST(HttpDateTest, ZonedDatesFollowTheUtcCalendar) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  ZoneScope pin("Europe/Berlin");
  for (int year : {1601, 1899, 1900, 1969, 1970, 1972, 2000, 2026, 2038, 2100, 2400, 9999, 12345}) {
    for (int month = 0; month < 12; ++month) {
      std::string date = std::string(kMonths[month]) + " " + std::to_string(year) + " 12:34:56 GMT";
      SCOPED_TRACE(date);
      int64_t first = ParseDate(("1 " + date).c_str());
      platform::CalendarTime calendar;
      ASSERT_TRUE(platform::BreakDownUniversal(first, calendar));
      EXPECT_EQ(calendar.year + 1900, year);
      EXPECT_EQ(calendar.month, month);
      EXPECT_EQ(calendar.day, 1);
      EXPECT_EQ(calendar.hour * 3600 + calendar.minute * 60 + calendar.second, 45296);
      for (int day : {28, 29, 30, 31})
        EXPECT_EQ(ParseDate((std::to_string(day) + " " + date).c_str()), first + (day - 1) * 86400) << day;
    }
  }
}

// Every zone name with its offset in minutes west of UTC; daylight names
// are an hour less and cannot take a further "dst".
TEST(HttpDateTest, ZoneTable) {
  struct ZoneName {
    const char* name;
    int64_t west;
    bool daylight;
  };
  const ZoneName names[] = {
      {"gmt", 0, false},    {"ut", 0, false},      {"utc", 0, false},    {"wet", 0, false},
      {"bst", 0, true},     {"wat", 60, false},    {"at", 120, false},   {"ast", 240, false},
      {"adt", 240, true},   {"est", 300, false},   {"edt", 300, true},   {"cst", 360, false},
      {"cdt", 360, true},   {"mst", 420, false},   {"mdt", 420, true},   {"pst", 480, false},
      {"pdt", 480, true},   {"yst", 540, false},   {"ydt", 540, true},   {"hst", 600, false},
      {"hdt", 600, true},   {"cat", 600, false},   {"akst", 600, false}, {"akdt", 600, false},
      {"ahst", 600, false}, {"nt", 660, false},    {"idlw", 720, false}, {"cet", -60, false},
      {"met", -60, false},  {"mewt", -60, false},  {"mest", -60, true},  {"mesz", -60, true},
      {"swt", -60, false},  {"sst", -60, true},    {"fwt", -60, false},  {"fst", -60, true},
      {"eet", -120, false}, {"bt", -180, false},   {"zp4", -240, false}, {"zp5", -300, false},
      {"zp6", -360, false}, {"wast", -420, false}, {"wadt", -420, true}, {"cct", -480, false},
      {"jst", -540, false}, {"east", -600, false}, {"eadt", -600, true}, {"gst", -600, false},
      {"nzt", -720, false}, {"nzst", -720, false}, {"nzdt", -720, true}, {"idle", -720, false},
  };
  static_assert(sizeof(names) / sizeof(names[0]) == 52);
  ZoneScope pin("UTC");
  for (const ZoneName& zone : names) {
    SCOPED_TRACE(zone.name);
    int64_t west = zone.daylight ? zone.west - 60 : zone.west;
    std::string text = std::string("Sun, 06 Nov 1994 08:49:37 ") + zone.name;
    // A word holds only letters and dots: "zp4" is read as "zp" and 4, so
    // the entries with digits are never reached.
    bool reachable = std::strpbrk(zone.name, "0123456789") == nullptr;
    EXPECT_EQ(ParseDate(text.c_str()), reachable ? kRfcExample + west * 60 : -1);
    EXPECT_EQ(ParseDate((text + " dst").c_str()),
              (zone.daylight || !reachable) ? -1 : kRfcExample + (west - 60) * 60);
  }
}

// A weekday without a date is counted from now; the day it lands on may
// have other daylight saving than today.
TEST(HttpDateTest, WeekdayAcrossADaylightSavingChange) {
  struct WeekdayCase {
    int64_t now;
    const char* text;
    int64_t localResult;  // as if the local zone were UTC
    bool zoned;           // the text names its zone: the same instant everywhere
    bool julyResult;
  };
  const WeekdayCase cases[] = {
      // Thu, 15 Jan 2026 12:00 UTC: the 26th Sunday is 12 Jul 2026.
      {1768478400, "26 sunday 10:00", kJul12At10Utc, false, true},
      {1768478400, "26 sunday 10:00 GMT", kJul12At10Utc, true, true},
      // Wed, 15 Jul 2026 12:00 UTC: the 26th Sunday is 10 Jan 2027.
      {1784116800, "26 sunday 10:00", kJan10At10Utc, false, false},
      {1784116800, "26 sunday 10:00 UTC", kJan10At10Utc, true, false},
  };
  for (const NamedZone& zone : kNamedZones) {
    ZoneScope pin(zone.name);
    SCOPED_TRACE(zone.name);
    ASSERT_TRUE(Loaded(zone));
    for (const WeekdayCase& c : cases) {
      SCOPED_TRACE(c.text);
      FixedClock clock(c.now);
      int64_t offset = c.zoned ? 0 : (c.julyResult ? zone.julyOffset : zone.januaryOffset);
      EXPECT_EQ(ParseDate(c.text), c.localResult - offset);
    }
  }
}

// Dates without a zone are local: midnight of the day in the pinned zone.
TEST(HttpDateTest, LocalDates) {
  struct ZoneCase {
    const char* zone;
    int64_t westSeconds;  // offset of the zone on 6 Nov 1994
  };
  const ZoneCase zones[] = {{"UTC0", 0},
                            {"EST5", 5 * 3600},
                            {"EST5EDT,M4.1.0,M10.5.0", 5 * 3600},
                            {"CET-1CEST,M3.5.0,M10.5.0/3", -3600}};
  for (const ZoneCase& z : zones) {
    ZoneScope pin(z.zone);
    const DateCase cases[] = {
        {"1994-11-06", kNov6Utc + z.westSeconds},
        {"19941106", kNov6Utc + z.westSeconds},
        {"6 Nov 1994", kNov6Utc + z.westSeconds},
        {"Nov 6 94", kNov6Utc + z.westSeconds},
        {"6 Nov 1994 08:49:37", kRfcExample + z.westSeconds},
        {"6 Nov 1994 0849", kRfcExample - 37 + z.westSeconds},  // bare hhmm
    };
    for (const DateCase& c : cases) {
      SCOPED_TRACE(std::string(z.zone) + " | " + c.text);
      EXPECT_EQ(ParseDate(c.text), c.expected);
    }
  }
}

// Phrases relative to the current time, in UTC so that days are 86400 s.
TEST(HttpDateTest, RelativePhrases) {
  ZoneScope pin("UTC0");
  struct RelativeCase {
    const char* text;
    int64_t offset;  // from now, or from today's midnight when fromMidnight
    bool fromMidnight;
  };
  const RelativeCase cases[] = {
      {"2 days ago", -2 * 86400, false}, {"tomorrow", 86400, false},
      {"yesterday", -86400, false},      {"now", 0, false},
      {"3 hours ago", -3 * 3600, false}, {"1 fortnight", 14 * 86400, false},
      {"+90 minutes", 90 * 60, false},   {"12:00 am", 0, true},
      {"12:00 pm", 12 * 3600, true},     {"11:30 pm", 23 * 3600 + 1800, true},
      {"1:15 am", 3600 + 900, true},     {"00:00:01", 1, true},
  };
  for (const RelativeCase& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t before = NowSeconds();
    int64_t result = ParseDate(c.text);
    int64_t after = NowSeconds();
    if (c.fromMidnight) {
      int64_t low = before - before % 86400 + c.offset;
      int64_t high = after - after % 86400 + c.offset;
      EXPECT_TRUE(result == low || result == high) << result;
    } else {
      EXPECT_GE(result, before + c.offset);
      EXPECT_LE(result, after + c.offset);
    }
  }
  EXPECT_EQ(ParseDate("13:00 pm"), -1);
  EXPECT_EQ(ParseDate("0:30 am"), -1);
}

TEST(HttpDateTest, WeekdayAloneIsTheNextSuchDay) {
  ZoneScope pin("UTC0");
  int64_t now = NowSeconds();
  int64_t result = ParseDate("tuesday");
  ASSERT_NE(result, -1);
  platform::CalendarTime calendar;
  ASSERT_TRUE(platform::BreakDownUniversal(result, calendar));
  EXPECT_EQ(calendar.weekday, 2);
  EXPECT_EQ(result % 86400, 0);
  EXPECT_GE(result, now - now % 86400);
  EXPECT_LT(result, now - now % 86400 + 7 * 86400);
  // "next" is the ordinal 2: one week after the first.
  EXPECT_EQ(ParseDate("next tuesday"), result + 7 * 86400);
}

TEST(HttpDateTest, RejectsGarbageWithoutCrashing) {
  ZoneScope pin("UTC0");
  const char* texts[] = {"::::",    "/",   ",,,",          "99999999999999999999999 days",
                         "ago",     "dst", "am",           "1/2/3/4",
                         "Nov Nov", "12:", "8 Nov 1994 :", "Sun,, 6 Nov"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDate(text), -1);
  }
  EXPECT_EQ(ParseDate(nullptr), -1);
}

// The parser's stack starts at 200 entries and may grow to 10,000; a text
// that needs more fails instead of overflowing.
TEST(HttpDateTest, DeepInputsUseTheBoundedStack) {
  ZoneScope pin("UTC0");
  // Items reduce one by one, so a long list needs only a shallow stack.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "+1 sec ";
  int64_t before = NowSeconds();
  int64_t result = ParseDate(many.c_str());
  EXPECT_GE(result, before + 5000);
  EXPECT_LE(result, NowSeconds() + 5000);
}

TEST(HttpDateTest, FormatHttpDate) {
  struct FormatCase {
    int64_t time;
    const char* expected;
  };
  const FormatCase cases[] = {
      {kRfcExample, "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
      {0, "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n"},
      {951782400, "If-Modified-Since: Tue, 29 Feb 2000 00:00:00 GMT\r\n"},
      {4102444799, "If-Modified-Since: Thu, 31 Dec 2099 23:59:59 GMT\r\n"},
  };
  ZoneScope pin("Europe/Berlin");  // the local zone must not matter
  for (const FormatCase& c : cases) {
    CCString out("X");
    FormatHttpDate(c.time, out, "If-Modified-Since: ");
    EXPECT_EQ(std::string(out.GetText()), std::string("X") + c.expected);
    // What is written reads back.
    CCString value(out.GetText() + 1 + 19);
    value.Trim();
    EXPECT_EQ(ParseDate(value.GetText()), c.time) << value.GetText();
  }
}

}  // namespace
