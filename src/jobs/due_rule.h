// Due rule: whether a job is due today, from its interval and last day.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/byte_runs.h"
#include "jobs/job.h"

namespace quorvex {

// Today as a run sees it on the date of a text "MM-DD-YYYY": the day number
// and the length of the year before.
Today todayOf(std::string_view dateText);

// Due when today >= last day + interval (summed and compared in extended
// precision), or when the last day reads as 0 (never run). A last day above
// today's number was recorded last year and counts as that many days before
// this year's day 1. Raises RunError 6 or 13 for an unreadable number.
bool isDue(const JobRecord& job, const Today& today);

// The value of a line that is nothing but a plain whole number (digits with
// blanks or tabs around them, at most nine); nothing for any other. Such a
// line reads exactly as the number text reads it (blanks are passed over,
// leading zeros count for nothing). Inline: every job reads two such lines.
inline std::optional<int64_t> plainWholeNumber(std::string_view line) {
  std::size_t i = pastBlanks(line, 0);
  int64_t value = 0;
  int digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
    if (digits == 9) return std::nullopt;
    value = value * 10 + (line[i] - '0');
  }
  if (digits == 0 || pastBlanks(line, i) != line.size()) return std::nullopt;
  return value;
}

// A job's plain numbers (job.h), found once a job.
inline PlainNumbers plainNumbersOf(const JobRecord& job) {
  return {plainWholeNumber(job.interval), plainWholeNumber(job.lastDay)};
}

// The same rule, decided without raising, for the usual job file whose
// interval and last day are plain whole numbers (digits with blanks or tabs
// around them, at most nine); nothing for any other. isDue decides these
// through it too, so both always agree.
std::optional<bool> dueByWholeNumbers(const PlainNumbers& plain, const Today& today);
inline std::optional<bool> dueByWholeNumbers(const JobRecord& job, const Today& today) {
  return dueByWholeNumbers(plainNumbersOf(job), today);
}

// isDue, with the job's plain numbers found already.
bool isDue(const JobRecord& job, const PlainNumbers& plain, const Today& today);

}  // namespace quorvex
