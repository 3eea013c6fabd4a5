/* The grammar of the free-form date parser. Bison turns this file into an
   LALR(1) table-driven parser at build time; the output is never edited or
   committed. Tokens and their values come from NextDateToken in
   http_date.cpp; the actions only fill the DateRecord, and ParseDate turns
   the record into a time.

   Numbers are 64-bit and saturated by the tokenizer, so the arithmetic here
   cannot overflow. */

%code requires {
#include "net/http/date_record.h"
}

%code {
namespace {
int yylex(int64_t* value, cc::date_internal::DateRecord& record) {
  return cc::date_internal::NextDateToken(value, record);
}
void yyerror(cc::date_internal::DateRecord&, const char*) {}
}  // namespace

int cc::date_internal::ParseDateGrammar(DateRecord& record) { return yyparse(record); }
}

%define api.pure full
%define api.value.type {int64_t}
%define api.prefix {date_yy}
%param {cc::date_internal::DateRecord& record}

/* Numbered from 257 in this order. */
%token AGO DAY DAY_UNIT DAYZONE DST HOUR_UNIT ID MERIDIAN MINUTE_UNIT MONTH
%token MONTH_UNIT SEC_UNIT SNUMBER UNUMBER YEAR_UNIT ZONE

/* Where a shorter and a longer match compete (‘Nov 6 1994’), the parser
   shifts: the longer match wins. Each of the 14 is a bare number or a
   shorter item competing with a longer item that starts the same way. */
%expect 14

%%

spec
  : %empty
  | spec item
  ;

item
  : time    { record.times++; }
  | zone    { record.zones++; }
  | date    { record.dates++; }
  | day     { record.days++; }
  | rel     { record.rels++; }
  | number
  ;

time
  : UNUMBER MERIDIAN {
      record.hour = $1; record.minutes = 0; record.seconds = 0; record.meridian = $2;
    }
  | UNUMBER ':' UNUMBER o_merid {
      record.hour = $1; record.minutes = $3; record.seconds = 0; record.meridian = $4;
    }
  | UNUMBER ':' UNUMBER SNUMBER {
      record.hour = $1; record.minutes = $3; record.seconds = 0;
      record.meridian = cc::date_internal::kTwentyFourHour;
      record.zones++;
      record.timezone = -($4 % 100 + ($4 / 100) * 60);
    }
  | UNUMBER ':' UNUMBER ':' UNUMBER o_merid {
      record.hour = $1; record.minutes = $3; record.seconds = $5; record.meridian = $6;
    }
  | UNUMBER ':' UNUMBER ':' UNUMBER SNUMBER {
      record.hour = $1; record.minutes = $3; record.seconds = $5;
      record.meridian = cc::date_internal::kTwentyFourHour;
      record.zones++;
      if ($6 >= -99 && $6 <= 99) {
        record.timezone = -$6 * 60;
      } else {
        record.timezone = -($6 % 100 + ($6 / 100) * 60);
      }
    }
  ;

zone
  : ZONE      { record.timezone = $1; }
  | DAYZONE   { record.timezone = $1 - 60; }
  | ZONE DST  { record.timezone = $1 - 60; }
  ;

day
  : DAY             { record.dayOrdinal = 1; record.dayNumber = $1; }
  | DAY ','         { record.dayOrdinal = 1; record.dayNumber = $1; }
  | UNUMBER DAY     { record.dayOrdinal = $1; record.dayNumber = $2; }
  ;

date
  : UNUMBER '/' UNUMBER {
      record.month = $1; record.day = $3;
    }
  | UNUMBER '/' UNUMBER '/' UNUMBER {
      if ($1 >= 1000) {
        record.year = $1; record.month = $3; record.day = $5;
      } else {
        record.month = $1; record.day = $3; record.year = $5;
      }
    }
  | UNUMBER SNUMBER SNUMBER {
      /* ISO 8601: 1994-11-06 */
      record.year = $1; record.month = -$2; record.day = -$3;
    }
  | UNUMBER MONTH SNUMBER {
      /* 06-Nov-94 */
      record.day = $1; record.month = $2; record.year = -$3;
    }
  | MONTH UNUMBER UNUMBER {
      record.month = $1; record.day = $2; record.year = $3;
    }
  | MONTH UNUMBER {
      record.month = $1; record.day = $2;
    }
  | MONTH UNUMBER ',' UNUMBER {
      record.month = $1; record.day = $2; record.year = $4;
    }
  | UNUMBER MONTH {
      record.day = $1; record.month = $2;
    }
  | UNUMBER MONTH UNUMBER {
      record.day = $1; record.month = $2; record.year = $3;
    }
  ;

rel
  : relunit AGO {
      record.relSeconds = -record.relSeconds;
      record.relMinutes = -record.relMinutes;
      record.relHours = -record.relHours;
      record.relDays = -record.relDays;
      record.relMonths = -record.relMonths;
      record.relYears = -record.relYears;
    }
  | relunit
  ;

relunit
  : UNUMBER YEAR_UNIT     { record.relYears += $1 * $2; }
  | SNUMBER YEAR_UNIT     { record.relYears += $1 * $2; }
  | YEAR_UNIT             { record.relYears += $1; }
  | UNUMBER MONTH_UNIT    { record.relMonths += $1 * $2; }
  | SNUMBER MONTH_UNIT    { record.relMonths += $1 * $2; }
  | MONTH_UNIT            { record.relMonths += $1; }
  | UNUMBER DAY_UNIT      { record.relDays += $1 * $2; }
  | SNUMBER DAY_UNIT      { record.relDays += $1 * $2; }
  | DAY_UNIT              { record.relDays += $1; }
  | UNUMBER HOUR_UNIT     { record.relHours += $1 * $2; }
  | SNUMBER HOUR_UNIT     { record.relHours += $1 * $2; }
  | HOUR_UNIT             { record.relHours += $1; }
  | UNUMBER MINUTE_UNIT   { record.relMinutes += $1 * $2; }
  | SNUMBER MINUTE_UNIT   { record.relMinutes += $1 * $2; }
  | MINUTE_UNIT           { record.relMinutes += $1; }
  | UNUMBER SEC_UNIT      { record.relSeconds += $1 * $2; }
  | SNUMBER SEC_UNIT      { record.relSeconds += $1 * $2; }
  | SEC_UNIT              { record.relSeconds += $1; }
  ;

number
  : UNUMBER {
      if (record.times && record.dates && !record.rels) {
        record.year = $1;
      } else if ($1 > 10000) {
        record.dates++;
        record.day = $1 % 100;
        record.month = ($1 / 100) % 100;
        record.year = $1 / 10000;
      } else {
        record.times++;
        if ($1 < 100) {
          record.hour = $1;
          record.minutes = 0;
        } else {
          record.hour = $1 / 100;
          record.minutes = $1 % 100;
        }
        record.seconds = 0;
        record.meridian = cc::date_internal::kTwentyFourHour;
      }
    }
  ;

o_merid
  : %empty     { $$ = cc::date_internal::kTwentyFourHour; }
  | MERIDIAN   { $$ = $1; }
  ;

%%
