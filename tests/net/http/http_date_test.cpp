#include "net/http/http_date.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/time.h"

namespace {

constexpr int64_t kRfcExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t kNov6Utc = 784080000;     // 1994-11-06 00:00:00 UTC

// Pins the local time zone for the test and restores the system's after.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) { platform::SetLocalTimeZone(zone); }
  ~ZoneScope() { platform::SetLocalTimeZone(nullptr); }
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
    {"Sun, 06 Nov 1994 08:49:37 J", -1},  // "j" is no zone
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
    {"08:49:37 08:49:37 6 Nov 1994 GMT", -1},    // two times
    {"6 Nov 1994 7 Nov 1994", -1},               // two dates
    {"Sun Mon 6 Nov 1994", -1},                  // two weekdays
    {"Sun, 06 Nov 1994 13:00 pm GMT", -1},
    {"Sun, 06 Nov 1994 24:00 GMT", -1},
    {"Sun, 06 Nov 1994 08:49:37 GMT 1 day ago", kRfcExample - 86400},
    {"6 Nov 1994 08:49:37 GMT +1 week", kRfcExample + 7 * 86400},
};

TEST(HttpDateTest, AbsoluteDatesInSeveralZones) {
  const char* zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3"};
  for (const char* zone : zones) {
    ZoneScope pin(zone);
    for (const DateCase& c : kAbsoluteCases) {
      SCOPED_TRACE(std::string(zone) + " | " + c.text);
      EXPECT_EQ(ParseDate(c.text), c.expected);
    }
  }
}

// Dates without a zone are local: midnight of the day in the pinned zone.
TEST(HttpDateTest, LocalDates) {
  struct ZoneCase {
    const char* zone;
    int64_t westSeconds;  // offset of the zone on 6 Nov 1994
  };
  const ZoneCase zones[] = {{"UTC0", 0}, {"EST5", 5 * 3600}, {"EST5EDT,M4.1.0,M10.5.0", 5 * 3600}, {"CET-1CEST,M3.5.0,M10.5.0/3", -3600}};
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
    int64_t offset;     // from now, or from today's midnight when fromMidnight
    bool fromMidnight;
  };
  const RelativeCase cases[] = {
      {"2 days ago", -2 * 86400, false},
      {"tomorrow", 86400, false},
      {"yesterday", -86400, false},
      {"now", 0, false},
      {"3 hours ago", -3 * 3600, false},
      {"1 fortnight", 14 * 86400, false},
      {"+90 minutes", 90 * 60, false},
      {"12:00 am", 0, true},
      {"12:00 pm", 12 * 3600, true},
      {"11:30 pm", 23 * 3600 + 1800, true},
      {"1:15 am", 3600 + 900, true},
      {"00:00:01", 1, true},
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
  const char* texts[] = {"::::", "/", ",,,", "99999999999999999999999 days", "ago", "dst", "am",
                         "1/2/3/4", "Nov Nov", "12:", "8 Nov 1994 :", "Sun,, 6 Nov"};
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
      {kRfcExample, "If-Modified-Since: Sun, 6 Nov 1994 08:49:37 GMT\r\n"},
      {0, "If-Modified-Since: Thu, 1 Jan 1970 00:00:00 GMT\r\n"},
      {951782400, "If-Modified-Since: Tue, 29 Feb 2000 00:00:00 GMT\r\n"},
      {4102444799, "If-Modified-Since: Thu, 31 Dec 2099 23:59:59 GMT\r\n"},
  };
  ZoneScope pin("CET-1CEST,M3.5.0,M10.5.0/3");  // the local zone must not matter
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
