// Check report: what a check says of one job file, from what the check
// found (job_check.h) and, when one came, the failure the error handler
// judged. The check's text is printed from it and its JSON line
// (check_json.h) made from it, so that the two cannot say different things.
#pragma once

#include <string>
#include <string_view>

#include "base/run_error.h"
#include "jobs/job_check.h"

namespace quorvex {

class Console;

// A failure of a job file in a check, as the error handler judged it.
struct CheckFailure {
  ErrorCode code = ErrorCode::IllegalFunctionCall;
  bool skipped = false;  // a run would skip the job for it and go on (skipsTheJob)
  // The cause line's subject, the job file's path or, where the lookup
  // found none, its name (empty when no memory was left to say it), and
  // its words.
  std::string subject;
  std::string words;
};

struct CheckReport {
  std::string_view name;  // as the reading line shows it
  // The path the lookup found; empty when the name was refused, or its
  // lookup failed, before that.
  std::string_view path;
  const JobCheck& check;
  const CheckFailure* failure = nullptr;  // none when the check went through
};

// The report's lines after the reading line: the job's warnings, then
// either the error line a run would print (the write error's first line,
// the not-found line or the general error line) with the cause line under
// it, or the outcome with what was read.
void printCheckReport(Console& console, const CheckReport& report);

}  // namespace quorvex
