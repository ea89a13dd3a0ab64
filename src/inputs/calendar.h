// Calendar: dates of the Gregorian calendar and the days that follow them,
// for looking ahead at the day numbers a job will meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct CalendarDate {
  int year = 1;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's length

  bool operator==(const CalendarDate&) const = default;
};

// The date of a text "MM-DD-YYYY" as the clock writes it; nothing when the
// text is not such a date.
std::optional<CalendarDate> dateFromText(std::string_view text);

// The text "MM-DD-YYYY" that the day number is made from.
std::string dateText(const CalendarDate& date);

// The date as "YYYY-MM-DD".
std::string isoDateText(const CalendarDate& date);

// The day after the date.
CalendarDate nextDay(const CalendarDate& date);

}  // namespace quorvex
