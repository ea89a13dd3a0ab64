/*
 * Walks the calendar forward from tomorrow, turning each date into text and then a Today, before
 * asking isDue about it.
 */
#include "jobs/next_due.h"

#include "jobs/due_rule.h"

namespace quorvex {

std::optional<NextDue> nextDueDay(const JobRecord& job, const CalendarDate& today) {
  CalendarDate date = today;
  for (int ahead = 1; ahead <= kLookAheadDays; ++ahead) {
    date = nextDay(date);
    const Today then = todayOf(dateText(date));
    if (isDue(job, then)) return NextDue{date, static_cast<int>(then.day)};
  }
  return std::nullopt;
}

}  // namespace quorvex
