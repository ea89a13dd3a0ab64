#include "jobs/job_warnings.h"

#include "jobs/due_rule.h"
#include "numbers/number_text.h"

namespace quorvex {

namespace {

// The highest day number of a year.
constexpr int kLastDayOfYear = 366;

bool holdsDigit(std::string_view line) { return line.find_first_of("0123456789") != std::string_view::npos; }

}  // namespace

std::string numberWords(double value) {
  std::string text = numberToText(value, 64);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

std::string readAsWords(bool intervalLine, std::string_view line, double value) {
  std::string words = intervalLine ? "the interval line \"" : "the last-day line \"";
  words.append(line).append("\" is read as ").append(numberWords(value));
  return words;
}

std::vector<JobWarning> jobWarnings(const JobRecord& job) { return jobWarnings(job, plainNumbersOf(job)); }

namespace {

// The warnings of a job file whose lines are not both plain whole numbers
// in range. Kept out of line: the usual job file needs none of it.
[[gnu::cold]] std::vector<JobWarning> unusualLineWarnings(const JobRecord& job) {
  std::vector<JobWarning> warnings;
  const double interval = numberFromText(job.interval, Cause::IntervalLine);
  const double lastDay = numberFromText(job.lastDay, Cause::LastDayLine);
  const auto add = [&](JobWarningKind kind, bool intervalLine, const char* outcome) {
    warnings.push_back({kind, readAsWords(intervalLine, intervalLine ? job.interval : job.lastDay,
                                          intervalLine ? interval : lastDay) + ": " + outcome});
  };
  if (interval == 0 && !holdsDigit(job.interval)) {
    add(JobWarningKind::IntervalWithoutNumber, true, "due at every start");
  } else if (interval < 0) {
    add(JobWarningKind::NegativeInterval, true, "due at every start");
  } else if (interval >= kLastDayOfYear) {
    add(JobWarningKind::IntervalTooLong, true, "never due again once it has run");
  }
  // A line without a number is "never run", as it always was.
  if (lastDay > kLastDayOfYear || lastDay < 0) add(JobWarningKind::LastDayOutOfRange, false, "no day of the year");
  return warnings;
}

}  // namespace

std::vector<JobWarning> jobWarnings(const JobRecord& job, const PlainNumbers& plain) {
  const std::optional<int64_t>& plainInterval = plain.interval;
  const std::optional<int64_t>& plainLastDay = plain.lastDay;
  // The usual job file: both lines plain whole numbers in range.
  if (plainInterval && plainLastDay && *plainInterval < kLastDayOfYear && *plainLastDay <= kLastDayOfYear) return {};
  return unusualLineWarnings(job);
}

}  // namespace quorvex
