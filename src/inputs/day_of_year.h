// Day of year: today's day number (1..366) from the date text MM-DD-YYYY.
#pragma once

#include <optional>
#include <string_view>

namespace quorvex {

// Gregorian leap year.
bool isLeapYear(int year);

// Number of days of a year: 365 or 366.
int daysInYear(int year);

// The four-digit year of a date text "MM-DD-YYYY", read with numberFromText
// (a fraction is cut off); nothing when it lies outside the range of int.
std::optional<int> yearOf(std::string_view dateText);

// Day number of a date text "MM-DD-YYYY"; month and day are read with
// numberFromText, the leap rule uses the four-digit year.
float dayOfYear(std::string_view dateText);

}  // namespace quorvex
