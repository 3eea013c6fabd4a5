#pragma once
// The working record shared by the date tokenizer, the generated grammar
// (date_grammar.y) and the conversion in http_date.cpp. Internal to ParseDate.

#include <cstdint>

namespace cc::date_internal {

enum Meridian : int64_t { kAM = 0, kPM = 1, kTwentyFourHour = 2 };

struct DateRecord {
  const char* input = nullptr;  // next character to tokenize
  int64_t dayOrdinal = 0;
  int64_t dayNumber = 0;  // 0 = Sunday
  // Items seen.
  int64_t dates = 0;
  int64_t days = 0;
  int64_t rels = 0;
  int64_t times = 0;
  int64_t zones = 0;
  int64_t timezone = 0;  // minutes west of UTC
  int64_t day = 0;
  int64_t hour = 0;
  int64_t minutes = 0;
  int64_t month = 0;
  int64_t seconds = 0;
  int64_t year = 0;
  int64_t meridian = kTwentyFourHour;
  int64_t relDays = 0;
  int64_t relHours = 0;
  int64_t relMinutes = 0;
  int64_t relMonths = 0;
  int64_t relSeconds = 0;
  int64_t relYears = 0;
};

// The tokenizer (http_date.cpp): next token, its value in *value; 0 at the end.
int NextDateToken(int64_t* value, DateRecord& record);

// The generated parser: 0 when the whole text matched the grammar.
int ParseDateGrammar(DateRecord& record);

}  // namespace cc::date_internal
