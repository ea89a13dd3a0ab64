#include "host/clock.h"

#include <stdio.h>
#include <time.h>

namespace quorvex::host {

std::optional<std::string> systemDateText() {
  const time_t now = time(nullptr);
  struct tm local {};
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return std::nullopt;
  const int year = local.tm_year + 1900;
  char text[32];
  if (year < 0 || year > 9999) {
    snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, year);
    return std::string(text);
  }
  // The usual years by hand: the formatted-print machinery costs more than
  // the rest of reading the date.
  const auto digit = [](int n) { return static_cast<char>('0' + n % 10); };
  const int month = local.tm_mon + 1;
  const char fixed[] = {digit(month / 10), digit(month), '-', digit(local.tm_mday / 10), digit(local.tm_mday), '-',
                        digit(year / 1000), digit(year / 100), digit(year / 10), digit(year)};
  return std::string(fixed, sizeof fixed);
}

}  // namespace quorvex::host
