#include "jobs/due_rule.h"

#include "inputs/day_of_year.h"
#include "text/number_text.h"

namespace quorvex {

Today todayOf(std::string_view dateText) {
  Today today;
  today.day = dayOfYear(dateText);
  if (const auto year = yearOf(dateText)) today.previousYearDays = daysInYear(*year - 1);
  return today;
}

bool isDue(const JobRecord& job, const Today& today) {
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

}  // namespace quorvex
