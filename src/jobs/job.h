// Job steps: one job file read, judged due or not, and when due run and
// recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "files/job_file_ref.h"
#include "host/files.h"
#include "files/line_rules.h"
#include "jobs/run_command.h"

namespace quorvex {

class Console;
struct JobWarning;

// The three lines of a job file, held as text, and how they end: a record
// ends its lines as the file it was read from did.
struct JobRecord {
  std::string interval;
  std::string command;
  std::string lastDay;
  LineEnds ends = LineEnds::CrLf;
};

// A job's two number lines, each as the due rule reads a line that is a
// plain whole number (plainWholeNumber), nothing for any other: found once a
// job and handed to each rule that asks, so a long line is passed over once.
struct PlainNumbers {
  std::optional<int64_t> interval;
  std::optional<int64_t> lastDay;
};

// A job file's lines as a run read them, and their plain numbers.
struct JobRead {
  JobRecord record;
  PlainNumbers plain;
};

// Today as the run sees it: the day number and how long last year was (for
// a last run recorded before the turn of the year).
struct Today {
  // A 32-bit floating-point value, as every numeric variable of a run: the
  // number text of the record (numberToText at width 32) and the due rule's
  // sums take it in that width.
  float day = 1;
  int previousYearDays = 365;
};

// The channel a job file is open on, for reading or for writing.
constexpr int kJobChannel = 1;

// " ■ Reading NAME...", written out at once.
void printReadingLine(Console& console, std::string_view name);

// The three lines of the job file open for reading on the channel.
JobRecord readJobLines(int channel);

// Prints the reading line, then reads the three lines of the job file named
// `name`, which `file` is the reference of from then on. Unless the due rule
// already tells from them that the job is not due today, the file stays
// held against other runs until the job's steps are over.
JobRead readJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name,
                const Today& today);

// The job's warnings (job_warnings.h), each as a line of its own: " ■ NAME:
// WORDS.". Whether there was any.
bool printWarnings(Console& console, std::string_view name, const JobRead& job);
// The same lines, for warnings found already (one at least).
void printWarningLines(Console& console, std::string_view name, const std::vector<JobWarning>& warnings);

// What came of one job file of a run.
struct JobOutcome {
  CommandEnd command;   // how its command ended (nothing failed or held when none ran)
  bool warned = false;  // a warning was printed
};

// Reads the job, prints its warnings and either runs it (runJob) or prints
// the not-due line. A due job that someone other than the runner and root
// could have changed is not run: 70 (trusted_path.h). `file` is the job
// file's reference from its lookup on, which the steps let go when they are
// over (the error handler, when one fails).
JobOutcome processJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name,
                      const Today& today);

// Runs a due job's command and, unless the command was interrupted,
// rewrites its file, held in `file`, with today's number.
CommandEnd runJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name,
                  const JobRecord& job, float today);

}  // namespace quorvex
