/*
 * Checks UTF-8 and UTF-16 conversion, both its text and its returned lengths, and the replacement
 * of the current clock by a recorder. The recorders work by scope: the newest one receives the
 * sleeps, and its destruction brings back the clock that was current before it.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/sleep_recorder.h"

namespace {

std::u16string ToUtf16(const std::string& in) {
  // A null buffer asks for the length alone. The explicit size leaves the terminator out, so "abc"
  // gives 3, not 4.
  int n = platform::Utf8ToUtf16(in.data(), static_cast<int>(in.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n) platform::Utf8ToUtf16(in.data(), static_cast<int>(in.size()), out.data(), n);
  return out;
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharacters) {
  // A80 cannot follow ED, so ED A0 80 breaks into three bad bytes, whereas E2 82 is a valid start
  // cut short.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
      {"\xFF", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},                  // a truncated sequence is one replacement
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // an overlong form
      {"a\x80z", u"a\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf16(c.in), c.out) << c.in;
}

TEST(TextTest, LengthsFollowTheWindowsShape) {
  EXPECT_EQ(platform::Utf8ToUtf16("ab", -1, nullptr, 0), 3);  // terminator counted
  char16_t small[1];
  EXPECT_EQ(platform::Utf8ToUtf16("ab", -1, small, 1), 0);  // does not fit
  // Two bytes for U+00E9 plus the terminator.
  EXPECT_EQ(platform::Utf16ToUtf8(u"\u00E9", -1, nullptr, 0), 3);
  char out[3];
  EXPECT_EQ(platform::Utf16ToUtf8(u"\u00E9", -1, out, 3), 3);
  EXPECT_EQ(std::string(out), "\xC3\xA9");
  EXPECT_EQ(platform::Utf16ToUtf8(nullptr, -1, nullptr, 0), 0);
}

TEST(ClockTest, SleepsCanBeRecordedInsteadOfWaited) {
  platform::Clock& real = platform::Service<platform::Clock>::Default();
  ASSERT_EQ(&platform::CurrentClock(), &real);
  EXPECT_GT(real.NowMilliseconds(), 1600000000000);  // the real-time clock, in milliseconds
  {
    testing_support::SleepRecorder outer;
    {
      testing_support::SleepRecorder inner;
      platform::CurrentClock().Sleep(2000);
      platform::CurrentClock().Sleep(4000);
      EXPECT_EQ(inner.waits(), (std::vector<uint32_t>{2000, 4000}));
    }
    // The inner override is gone and the outer one is back.
    ASSERT_EQ(&platform::CurrentClock(), &outer);
    platform::CurrentClock().Sleep(1);
    // Only the 1 is here: the inner recorder's 2000 and 4000 never reached the outer one.
    EXPECT_EQ(outer.waits(), (std::vector<uint32_t>{1}));
  }
  EXPECT_EQ(&platform::CurrentClock(), &real);
}

}  // namespace
