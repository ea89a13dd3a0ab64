/*
 * Checks the leap-year rule and the day number worked out from a month-day-year text. Chosen dates
 * come first, then a comparison with the C library's count, and last texts with stray blanks or
 * missing parts.
 */
#include "inputs/day_of_year.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace quorvex {
namespace {

TEST(DayOfYear, GregorianLeapYears) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {{1996, true}, {1997, false}, {1900, false}, {2000, true},
               {2020, true}, {2024, true},  {2100, false}, {2400, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(daysInYear(c.year), c.leap ? 366 : 365) << c.year;
  }
}

// 29 February is not refused in a common year: 31 + 29 gives 60, the same number as 1 March. The
// leap day is added from March on, so 03-01-1996 is 31 + 28 + 1 + 1 = 61.
TEST(DayOfYear, DayNumbersAroundTheLeapDay) {
  struct Case {
    const char* date;
    float day;
  } cases[] = {
      {"01-01-1997", 1},   {"01-31-1997", 31},  {"02-01-1997", 32},
      {"02-29-1996", 60},  {"02-29-1997", 60},  {"02-29-2100", 60},  // February counts no leap day
      {"03-01-1996", 61},  {"03-01-1997", 60},  {"03-01-2000", 61},
      {"03-01-2024", 61},  {"03-01-2100", 60},
      {"12-31-1996", 366}, {"12-31-1997", 365}, {"12-31-2000", 366},
      {"12-31-2024", 366}, {"12-31-2100", 365},
      {"06-15-1996", 167}, {"06-15-1997", 166},
  };
  for (const auto& c : cases) EXPECT_EQ(dayOfYear(c.date), c.day) << c.date;
}

// Every real date from 1900 to 2199 gives its ordinal day, as the C library
// counts it independently.
TEST(DayOfYear, EveryDateOfThreeCenturies) {
  std::tm date{};
  date.tm_year = 0;
  date.tm_mday = 1;
  date.tm_hour = 12;
  // timegm and gmtime_r both work in UTC, so 86400 seconds are one day with no clock changes.
  for (time_t when = timegm(&date);; when += 86400) {
    gmtime_r(&when, &date);
    if (date.tm_year >= 300) break;
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.tm_mon + 1, date.tm_mday, date.tm_year + 1900);
    ASSERT_EQ(dayOfYear(text), static_cast<float>(date.tm_yday + 1)) << text;
  }
}

// In the second text the blank after the 3 does no harm: 334 + 3 = 337.
TEST(DayOfYear, MonthAndDayAreReadAsNumberText) {
  EXPECT_EQ(dayOfYear(" 3- 1-2024"), 61);  // blanks are passed over
  EXPECT_EQ(dayOfYear("12-3 -2023"), 337);
  EXPECT_EQ(dayOfYear("1"), 0);            // no day: the day is 0
}

}  // namespace
}  // namespace quorvex
