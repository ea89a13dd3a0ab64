#include "inputs/day_of_year.h"

#include <climits>

#include "numbers/number_text.h"

namespace quorvex {

namespace {

// Characters [from, from + count) of the text, or fewer where it is short.
std::string_view piece(std::string_view text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string_view();
}

}  // namespace

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInYear(int year) { return isLeapYear(year) ? 366 : 365; }

std::optional<int> yearOf(std::string_view dateText) {
  const double year = numberFromText(piece(dateText, 6, 4));
  if (year >= INT_MIN && year <= INT_MAX) return static_cast<int>(year);
  return std::nullopt;
}

float dayOfYear(std::string_view dateText) {
  const float month = static_cast<float>(numberFromText(piece(dateText, 0, 2)));
  const float day = static_cast<float>(numberFromText(piece(dateText, 3, 2)));
  const std::optional<int> year = yearOf(dateText);

  // The first month whose test holds ends the chain: the days before it are
  // added to the day of the month. February's days are counted before the
  // leap day, so 29 February is 60 in every year.
  if (month < 2) return day;
  long double total = 31;
  if (month < 3) return static_cast<float>(total + day);
  if (year && isLeapYear(*year)) total += 1;
  total += 28;
  static constexpr int kMonthLength[] = {31, 30, 31, 30, 31, 31, 30, 31, 30};  // March to November
  for (int i = 0; i < 9; ++i) {
    if (month < static_cast<float>(4 + i)) return static_cast<float>(total + day);
    total += kMonthLength[i];
  }
  return static_cast<float>(total + day);
}

}  // namespace quorvex
