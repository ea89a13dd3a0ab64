/*
 * Words a job's numbers and file facts as note lines: how often it runs comes first, then notes on
 * oddly written number lines, then those on the file. The numbers are read again from the text, so
 * an unreadable one raises here too.
 */
#include "jobs/job_facts.h"

#include "jobs/job_warnings.h"
#include "numbers/number_text.h"

namespace quorvex {

namespace {

// Whether a warning tells of the interval line (else of the last-day line).
bool ofTheInterval(const JobWarning& warning) { return warning.kind != JobWarningKind::LastDayOutOfRange; }

}  // namespace

// Stricter than plainWholeNumber on tabs, which fail here, but without its limit of nine digits.
// "12 3" fails at the inner blank; an empty or blank line returns before the loop.
bool isPlainWholeNumber(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = line.find_last_not_of(' ');
  for (std::size_t i = first; i <= last; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

std::vector<std::string> jobFacts(const JobRecord& job, const JobFileFacts& file) {
  const double interval = numberFromText(job.interval, Cause::IntervalLine);
  const double lastDay = numberFromText(job.lastDay, Cause::LastDayLine);
  std::vector<std::string> lines;
  std::string how = interval == 1   ? "every day"
                    : interval == 0 ? "at every start"
                                    : "every " + numberWords(interval) + " days";
  how += lastDay == 0 ? ", never run yet" : ", last run on day " + numberWords(lastDay);
  lines.push_back(std::move(how));
  // A line that a warning tells of is not told of again.
  bool intervalWarned = false;
  bool lastDayWarned = false;
  // The conditional picks the flag to set. "weekly" reads as 0 and is warned of, so it gets no
  // second note; "30 days" reads as 30 without a warning and gets one below.
  for (const JobWarning& warning : jobWarnings(job)) (ofTheInterval(warning) ? intervalWarned : lastDayWarned) = true;
  if (!isPlainWholeNumber(job.interval) && !intervalWarned) lines.push_back(readAsWords(true, job.interval, interval));
  if (!isPlainWholeNumber(job.lastDay) && !lastDayWarned) lines.push_back(readAsWords(false, job.lastDay, lastDay));
  if (file.moreLines) lines.push_back("lines after the third are dropped when the job is recorded");
  if (file.othersCanRead)
    lines.push_back("any user can read the job file, so any user can hold its lock and keep its job from running, and a command may hold a secret: chmod o-r");
  return lines;
}

}  // namespace quorvex
