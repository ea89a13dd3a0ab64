#include "host/clock.h"

#include <time.h>

#include "base/padded_number.h"

namespace quorvex::host {

namespace {

// A year beyond the four digits the usual years take, worded with the
// padded numbers. Kept out of line: no routine run reads such a date.
[[gnu::cold]] std::string unusualDateText(int month, int day, int year) {
  return paddedNumber(month, 2) + "-" + paddedNumber(day, 2) + "-" + paddedNumber(year, 4);
}

}  // namespace

std::optional<std::string> systemDateText() {
  struct timespec clock {};
  if (clock_gettime(CLOCK_REALTIME, &clock) != 0) return std::nullopt;
  const time_t now = clock.tv_sec;
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 0 || year > 9999) return unusualDateText(local.tm_mon + 1, local.tm_mday, year);
  // The usual years by hand: the formatted-print machinery costs more than
  // the rest of reading the date.
  const auto digit = [](int n) { return static_cast<char>('0' + n % 10); };
  const int month = local.tm_mon + 1;
  const char fixed[] = {digit(month / 10), digit(month), '-', digit(local.tm_mday / 10), digit(local.tm_mday), '-',
                        digit(year / 1000), digit(year / 100), digit(year / 10), digit(year)};
  return std::string(fixed, sizeof fixed);
}

}  // namespace quorvex::host
