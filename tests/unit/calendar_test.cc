// Calendar dates and the days after them, and the first day a job becomes
// due by the run's own rule.
#include "inputs/calendar.h"

#include <gtest/gtest.h>

#include "jobs/next_due.h"

namespace quorvex {
namespace {

// Century years are the edge: 2100 divides by 100 but not by 400 and has no February 29, while
// 2000 divides by 400 and has one.
TEST(Calendar, NextDayAcrossMonthsYearsAndLeapDays) {
  struct Case {
    CalendarDate from, next;
  } cases[] = {
      {{2026, 6, 15}, {2026, 6, 16}},  {{2026, 6, 30}, {2026, 7, 1}},  {{2026, 12, 31}, {2027, 1, 1}},
      {{2026, 2, 28}, {2026, 3, 1}},   {{2028, 2, 28}, {2028, 2, 29}}, {{2028, 2, 29}, {2028, 3, 1}},
      {{2100, 2, 28}, {2100, 3, 1}},   {{2000, 2, 28}, {2000, 2, 29}}, {{2026, 1, 31}, {2026, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(nextDay(c.from), c.next) << isoDateText(c.from);
}

TEST(Calendar, DateTextsBothWays) {
  EXPECT_EQ(dateFromText("06-15-2026"), (CalendarDate{2026, 6, 15}));
  EXPECT_EQ(dateFromText("02-29-2028"), (CalendarDate{2028, 2, 29}));
  EXPECT_EQ(dateFromText("12-31-10000"), (CalendarDate{10000, 12, 31}));
  // Rejected in turn: empty text, an unpadded month, wrong separators, months and days out of
  // range, February 29 of a common year, a letter in the year, and year 0.
  for (const char* text : {"", "6-15-2026", "06/15/2026", "13-01-2026", "02-29-2026", "00-10-2026",
                           "06-00-2026", "06-15-20x6", "06-15-0000"})
    EXPECT_EQ(dateFromText(text), std::nullopt) << text;
  EXPECT_EQ(dateText({2026, 6, 5}), "06-05-2026");
  EXPECT_EQ(isoDateText({2026, 6, 5}), "2026-06-05");
  // Years outside four digits as %04d writes them.
  EXPECT_EQ(dateText({10000, 12, 31}), "12-31-10000");
  EXPECT_EQ(isoDateText({7, 1, 2}), "0007-01-02");
  // The width of %04d counts the sign, so -5 becomes "-005" after the separator's own dash.
  EXPECT_EQ(dateText({-5, 1, 2}), "01-02--005");
}

// Days are numbered within the year: June 15, 2026 is day 166, and 166 + 7 = 173 is June 22. Past
// the year's end its length comes off: 362 + 7 - 365 = 4. An interval of 364 still finds a day,
// 365 finds none.
TEST(NextDue, FirstDayTheRuleHoldsWithinAYear) {
  struct Case {
    const char* interval;
    const char* last;
    CalendarDate today;
    std::optional<CalendarDate> date;
    int day;
  } cases[] = {
      {"7", "166", {2026, 6, 15}, CalendarDate{2026, 6, 22}, 173},
      {"7", "362", {2026, 12, 30}, CalendarDate{2027, 1, 4}, 4},    // across the year end
      {"30", "1", {2028, 1, 1}, CalendarDate{2028, 1, 31}, 31},
      {"1", "60", {2028, 2, 29}, CalendarDate{2028, 3, 1}, 61},
      {"7", "366", {2028, 12, 31}, CalendarDate{2029, 1, 7}, 7},    // 366 - 366 + 7: 2028 had 366 days
      {"364", "166", {2026, 6, 15}, CalendarDate{2027, 6, 14}, 165},
      {"365", "166", {2026, 6, 15}, std::nullopt, 0},
      {"1E3", "1", {2026, 1, 1}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto next = nextDueDay(JobRecord{c.interval, "true", c.last}, c.today);
    // Stops the test on a mismatch, so c.date holds a value whenever next does.
    ASSERT_EQ(next.has_value(), c.date.has_value()) << c.interval << " " << c.last;
    if (!next) continue;
    EXPECT_EQ(next->date, *c.date) << c.interval << " " << c.last;
    EXPECT_EQ(next->day, c.day) << c.interval << " " << c.last;
  }
}

}  // namespace
}  // namespace quorvex
