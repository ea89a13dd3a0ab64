// Next due day: when a job that is not due today becomes due, found by the
// run's own due rule applied to each of the days after today in turn (the
// job file unchanged until then).
#pragma once

#include <optional>

#include "inputs/calendar.h"
#include "jobs/job.h"

namespace quorvex {

// How far ahead the days are looked at: a year, a leap day included.
constexpr int kLookAheadDays = 366;

struct NextDue {
  CalendarDate date;
  int day = 0;  // the day number a run on that date works with
};

// The first of the kLookAheadDays days after `today` on which the job is
// due; nothing when it is due on none of them. Raises as isDue.
std::optional<NextDue> nextDueDay(const JobRecord& job, const CalendarDate& today);

}  // namespace quorvex
