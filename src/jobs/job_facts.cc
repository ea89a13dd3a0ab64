#include "jobs/job_facts.h"

#include "numbers/number_text.h"

namespace quorvex {

namespace {

// A number as the job file's own text would hold it, without the sign
// position of a positive one.
std::string numberWords(double value) {
  std::string text = numberToText(value, 64);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

std::string quoted(const std::string& line) { return "\"" + line + "\""; }

}  // namespace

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
  if (!isPlainWholeNumber(job.interval))
    lines.push_back("the interval line " + quoted(job.interval) + " is read as " + numberWords(interval));
  if (!isPlainWholeNumber(job.lastDay))
    lines.push_back("the last-day line " + quoted(job.lastDay) + " is read as " + numberWords(lastDay));
  if (file.moreLines) lines.push_back("lines after the third are dropped when the job is recorded");
  if (file.othersCanRead)
    lines.push_back("any user can read the job file, so any user can hold its lock and keep its job from running, and a command may hold a secret: chmod o-r");
  return lines;
}

}  // namespace quorvex
