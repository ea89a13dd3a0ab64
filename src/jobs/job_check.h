// Job check: what a run would do with one job file, found without doing it.
// The job file is read as a run reads it, but without its lock, and nothing
// is run, written or created. What the check finds is gathered in one plain
// value, which the check's text and its JSON line are both made from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "files/job_file_ref.h"
#include "jobs/job.h"
#include "jobs/job_warnings.h"
#include "jobs/next_due.h"

namespace quorvex {

class Console;

// What the three lines of a job file come to on the check's day.
struct JobReading {
  double interval = 0;  // as a run reads the lines
  double lastDay = 0;   // 0: never run
  std::string command;
  std::vector<JobWarning> warnings;
  bool due = false;
  // For a job that is not due: the day it is next due; nothing when it is
  // due, or due on none of the coming year's days.
  std::optional<NextDue> next;
};

// The reading of a job's lines on the day `today`, made from the clock's
// `dateText` ("MM-DD-YYYY"). Pure; raises 6 or 13 for a number that cannot
// be read, as the due rule does.
JobReading readingOf(const JobRecord& job, const Today& today, std::string_view dateText);

// What the check said a run would do.
enum class CheckOutcome {
  None,    // nothing yet: a failure came first, or the check is under way
  Due,     // the run would start the command now and record the day
  NotDue,  // the run would leave the job alone
  Fifo,    // a FIFO, which is not read
  Device,  // a device, which is not read either
};

struct JobCheck {
  CheckOutcome outcome = CheckOutcome::None;
  // Once the lines were read and their numbers could be, even when a
  // failure came after (a command too long, a job file others can change).
  std::optional<JobReading> reading;
  // With a due or not-due outcome, what the check read, each line without
  // its indent: how often the job runs and when it last ran, then each
  // note (job_facts.h).
  std::vector<std::string> lines;
};

// Checks the job file named `name` and fills in `check` (anew) as far as it
// gets. Whatever the run would meet instead of the outcome is raised as the
// run raises it: the reading's codes, 6 or 13 for a number, 70 for a job
// file someone else could change, 5 for a command the run would not start,
// and for a due job whose file could not be rewritten 75 (cause
// CannotRecord) or the code of the rewrite. `today` is the run's day and
// `dateText` the date it was made from. `file` is the job file's reference
// from its lookup on.
void checkJob(StepTracker& steps, JobFileRef& file, std::string_view name, const Today& today,
              std::string_view dateText, JobCheck& check);

// The check's text, in two parts around a failure's lines: the job's
// warnings as a run prints them (" ■ NAME: WORDS."), once the lines were
// read; then the outcome, " ■ Due now: COMMAND", " ■ Not due until day N
// (YYYY-MM-DD).", " ■ Not due on any day of the coming year." or the line
// of a FIFO or a device, with what was read under it. Nothing for a check
// without an outcome.
void printCheckWarnings(Console& console, std::string_view name, const JobCheck& check);
void printCheckOutcome(Console& console, const JobCheck& check);

// The words of the outcome line of a FIFO or a device (without the status
// mark).
std::string_view unreadWords(CheckOutcome outcome);

}  // namespace quorvex
