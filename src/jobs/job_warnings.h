// Job warnings: a number line of a job file that was most likely written
// wrongly, and what the due rule makes of it. A run prints each under the
// job's reading line and ends with status 1; a check prints the same. Pure:
// from the three lines alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jobs/due_rule.h"
#include "jobs/job.h"

namespace quorvex {

enum class JobWarningKind {
  IntervalWithoutNumber,  // no digit on the interval line: read as 0, due at every start
  NegativeInterval,       // due at every start
  IntervalTooLong,        // 366 days or more: never due again once it has run
  LastDayOutOfRange,      // above 366 or below 0: no day of the year
};

struct JobWarning {
  JobWarningKind kind;
  // The words, without the job file's name: `the interval line "weekly" is
  // read as 0: due at every start`.
  std::string text;
};

// The warnings of a job, in the order of its lines; none for the usual job
// file. Raises RunError 6 or 13 for a number that cannot be read, as the due
// rule does (which runs first).
std::vector<JobWarning> jobWarnings(const JobRecord& job);
// The same, with the job's plain numbers found already.
std::vector<JobWarning> jobWarnings(const JobRecord& job, const PlainNumbers& plain);

// A number as a job file's own text would hold it, without the sign
// position of a positive one.
std::string numberWords(double value);

// `the interval line "30 days" is read as 30` (`last-day` for line 3): how
// a number line that is no plain whole number was read.
std::string readAsWords(bool intervalLine, std::string_view line, double value);

}  // namespace quorvex
