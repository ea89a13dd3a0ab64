#include "jobs/due_rule.h"

#include <cstdint>

#include "inputs/day_of_year.h"
#include "numbers/number_text.h"

namespace quorvex {

Today todayOf(std::string_view dateText) {
  Today today;
  today.day = dayOfYear(dateText);
  if (const auto year = yearOf(dateText)) today.previousYearDays = daysInYear(*year - 1);
  return today;
}

std::optional<bool> dueByWholeNumbers(const PlainNumbers& plain, const Today& today) {
  const std::optional<int64_t>& last = plain.lastDay;
  const std::optional<int64_t>& interval = plain.interval;
  if (!last || !interval) return std::nullopt;
  if (*last == 0) return true;  // never run
  // Every value here is a whole number far below 2^53: exact in any of the
  // precisions the general rule goes through.
  const auto day = static_cast<long double>(today.day);
  int64_t lastDay = *last;
  if (static_cast<long double>(lastDay) > day) lastDay -= today.previousYearDays;
  return day >= static_cast<long double>(lastDay + *interval);
}

bool isDue(const JobRecord& job, const Today& today) { return isDue(job, plainNumbersOf(job), today); }

namespace {

// The due rule through the numbers' decimal text, for lines that are not
// plain whole numbers. Kept out of line: the usual job file needs none of it.
[[gnu::cold]] bool dueByGeneralRule(const JobRecord& job, const Today& today) {
  const double last = numberFromText(job.lastDay, Cause::LastDayLine);
  const bool neverRun = last == 0;

  // A day recorded last year is carried into this year's numbering; like any
  // stored day it goes through its decimal text again.
  std::string lastDay = job.lastDay;
  if (static_cast<long double>(last) > static_cast<long double>(today.day)) {
    const double carried = static_cast<double>(static_cast<long double>(last) -
                                               static_cast<long double>(today.previousYearDays));
    lastDay = numberToText(carried, 64);
  }

  const long double next = static_cast<long double>(numberFromText(lastDay, Cause::LastDayLine)) +
                           static_cast<long double>(numberFromText(job.interval, Cause::IntervalLine));
  return static_cast<long double>(today.day) >= next || neverRun;
}

}  // namespace

bool isDue(const JobRecord& job, const PlainNumbers& plain, const Today& today) {
  if (const std::optional<bool> due = dueByWholeNumbers(plain, today)) return *due;
  return dueByGeneralRule(job, today);
}

}  // namespace quorvex
