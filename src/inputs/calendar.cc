#include "inputs/calendar.h"

#include "base/padded_number.h"
#include "inputs/day_of_year.h"

namespace quorvex {

namespace {

int monthLength(int year, int month) {
  static constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table unchecked.
  return month == 2 && isLeapYear(year) ? 29 : kLength[month - 1];
}

// The digits of text[from, from + count), or nothing when one is no digit.
std::optional<int> digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<CalendarDate> dateFromText(std::string_view text) {
  // Four digits of the year, or more in the far future.
  if (text.size() < 10 || text.size() > 14 || text[2] != '-' || text[5] != '-') return std::nullopt;
  const auto month = digits(text, 0, 2);
  const auto day = digits(text, 3, 2);
  // The length test leaves 4 to 8 digits, so the year is at most 99999999 and fits an int.
  const auto year = digits(text, 6, text.size() - 6);
  // The month's range is tested before monthLength uses it.
  if (!month || !day || !year || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > monthLength(*year, *month))
    return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

std::string dateText(const CalendarDate& date) {
  return paddedNumber(date.month, 2) + "-" + paddedNumber(date.day, 2) + "-" + paddedNumber(date.year, 4);
}

std::string isoDateText(const CalendarDate& date) {
  return paddedNumber(date.year, 4) + "-" + paddedNumber(date.month, 2) + "-" + paddedNumber(date.day, 2);
}

CalendarDate nextDay(const CalendarDate& date) {
  CalendarDate next = date;
  // A day past the month's end carries into the month, then the year: 12-31-2024 becomes day 32,
  // then month 13, then 01-01-2025.
  if (++next.day <= monthLength(next.year, next.month)) return next;
  next.day = 1;
  if (++next.month <= 12) return next;
  next.month = 1;
  ++next.year;
  return next;
}

}  // namespace quorvex
